#pragma once
#include "db/ServerList.h"
#include "db/TlsLink.h"

#include <functional>
#include <string>

struct st_mysql;

// Seconds a read or write of a session may wait for the server.
constexpr unsigned DefaultIoTimeout = 30;

// What a session logs in with.
struct TLogin {
    std::string User;
    std::string Password;
    std::string Database;  // none when empty
    unsigned ConnectTimeout = 60;
    unsigned IoTimeout = DefaultIoTimeout;
    TTlsSettings Tls;
    // Asked before each server of a list: false ends the connection there.
    // The caller may tell its watchdog meanwhile that it is alive.
    std::function<bool()> GoOn;
};

// A session opened on one server of a server list.
struct TServerSession {
    st_mysql* Handle = nullptr;
    std::string Server;  // the server in use, as ServerName names it, or the socket path
    std::string Tls;     // the link's TLS version; empty when not encrypted
};

// With several servers each gets at most this many seconds to answer, so that
// a host that is switched off does not hold up the others for a minute.
constexpr unsigned ListConnectTimeout = 10;

// Opens a session on the first server of `list`, in the list's order, that
// answers and is ready for work: Connector/C skips the servers that do not
// answer; a server that answers but is not ready (NodeReady) is closed again
// and the servers after it are tried; when the connector stops at a server
// that takes the connection but fails the handshake, the servers are tried
// one by one. With `login.GoOn` the servers are always tried one by one, so
// that a cancel waits for one server's time-out at most. Throws ESqlError
// with the last failure when no server is left, none was taken from the key,
// or the connection was cancelled.
TServerSession ConnectFirstReady(const TServerList& list, const TLogin& login);
