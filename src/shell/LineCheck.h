#pragma once
#include "config/Config.h"
#include "shell/CheckReport.h"
#include "db/LoadSignals.h"

// Reports both serial lines: each port opened exclusively at its speed as
// the service opens it (a port the running service holds is said so and
// skipped), and its time-out file. Then every signal the bus threads read is
// read once through the same exchange and shown raw and calibrated, or with
// the exchange's error text. Nothing is ever written to a device. Without a
// layout (no database) the devices are not read.
void CheckLines(TCheckReport& report, const TConfig& config, const TSignalLayout* layout);
