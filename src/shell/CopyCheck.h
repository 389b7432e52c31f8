#pragma once
#include "config/Config.h"
#include "db/LoadSignals.h"
#include "eventlog/DateTime.h"
#include "shell/CheckReport.h"

// Reports the local copy of the signal layout (layout.db in the home
// folder), which a start while the server is away acquires from: its age,
// the server it came from, its number of signals, and whether it matches
// `server`'s layout (none: the server could not be read). Reads only.
void CheckLayoutCopy(TCheckReport& report, const TConfig& config, const TSignalLayout* server,
                     TDateTime now = Now());
