#pragma once
#include "config/Config.h"
#include "shell/CheckReport.h"
#include "db/LoadSignals.h"

#include <optional>

// Reports the database as the service would meet it with `config`'s server,
// login and password: the connection (with the server's own error text), the
// tables, the schema version and whether an upgrade is due, the signal
// layout and the columns of pu_data and last_state it needs. Reads only.
// The layout, when it could be read, for the device reads.
std::optional<TSignalLayout> CheckDatabase(TCheckReport& report, const TConfig& config);
