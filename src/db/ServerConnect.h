#pragma once
#include "db/ServerList.h"

#include <string>

struct st_mysql;

// What a session logs in with.
struct TLogin {
    std::string User;
    std::string Password;
    std::string Database;  // none when empty
    unsigned ConnectTimeout = 60;
};

// A session opened on one server of a server list.
struct TServerSession {
    st_mysql* Handle = nullptr;
    std::string Server;  // the server in use, as ServerName names it, or the socket path
};

// Opens a session on the first server of `list`, in the list's order, that
// answers and is ready for work: Connector/C skips the servers that do not
// answer; a server that answers but is not ready (NodeReady) is closed again
// and the servers after it are tried. Throws ESqlError with the last
// failure when no server is left.
TServerSession ConnectFirstReady(const TServerList& list, const TLogin& login);
