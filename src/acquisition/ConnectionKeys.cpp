/*
 * Copies the configuration's server, login, password, database and TLS settings into the
 * connection's parameters, one key per call; nothing here connects.
 */
#include "acquisition/ConnectionKeys.h"

void ConfigureConnection(TSqlConnection& connection, const TConfig& config)
{
    SetConnectionParam(connection, "HostName", config.Comp);
    SetConnectionParam(connection, "User_Name", config.Login);
    SetConnectionParam(connection, "Password", config.Password);
    SetConnectionParam(connection, "Database", config.Database);
    SetConnectionParam(connection, "TlsMode", config.Tls);
    SetConnectionParam(connection, "TlsCaFile", config.TlsCa);
    SetConnectionParam(connection, "TlsCertFile", config.TlsCert);
    SetConnectionParam(connection, "TlsKeyFile", config.TlsKey);
}
