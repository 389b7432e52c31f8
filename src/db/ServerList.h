#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One database server of the server key.
struct TServerAddress {
    std::string Host;
    unsigned Port = 3306;
    bool operator==(const TServerAddress&) const = default;
};

// The server key (`Comp`) taken apart: a socket path when it starts with "/",
// else one or more servers "host[:port]" separated by commas, tried in that
// order. An IPv6 address carries its port after brackets ("[fd00::5]:3307");
// without brackets it is a host on the default port. An entry that is none of
// these, or whose port is not 1-65535, is refused rather than guessed at: a
// mistyped port must never send the rows to whatever listens on 3306.
struct TServerList {
    std::string Socket;
    std::vector<TServerAddress> Servers;
    std::vector<std::string> Refused;  // the entries not taken, as written
};

TServerList ParseServerList(const std::string& key);

// "host:port", an IPv6 host in brackets: how the event log names a server.
std::string ServerName(const TServerAddress& server);

// The host and port arguments of MariaDB Connector/C for the servers from
// `first` on. One server goes as host and port; several go as the host list
// "host:port,[v6]:port,..." (Connector/C 3.3 and later connect to the first
// that answers; it does not read a single "host:port" that way).
struct TConnectorTarget {
    std::string Host;
    unsigned Port = 0;
};
TConnectorTarget ConnectorTarget(const std::vector<TServerAddress>& servers, std::size_t first);
