#pragma once
#include "db/SqlConnection.h"

// Brings the database to version 2.01 (column AR1 in pu_data and last_state,
// the AR1 signal, the BaseVer row) unless setup already holds BaseVer >= 2.0.
// Runs on the user connection; the first failing statement ends it and its
// ESqlError reaches the caller.
void UpgradeDatabase(TSqlConnection& connection);
