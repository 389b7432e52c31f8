#pragma once
#include "db/SqlConnection.h"

#include <optional>

// The version from which the database needs no upgrade.
constexpr double UpgradedDatabaseVersion = 2.0;

// BaseVer of table setup: none when the row is missing, 0 when it is NULL.
// Throws ESqlError.
std::optional<double> DatabaseVersion(TSqlConnection& connection);

// Brings the database to version 2.01 (column AR1 in pu_data and last_state,
// the AR1 signal, the BaseVer row) unless setup already holds BaseVer >= 2.0.
// Runs on the user connection; the first failing statement ends it and its
// ESqlError reaches the caller.
void UpgradeDatabase(TSqlConnection& connection);
