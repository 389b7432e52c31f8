#pragma once
#include "config/Config.h"
#include "db/SqlConnection.h"

// Puts the MySQL keys of the configuration into a connection's parameters:
// server, login, password, database and the link's TLS settings.
void ConfigureConnection(TSqlConnection& connection, const TConfig& config);
