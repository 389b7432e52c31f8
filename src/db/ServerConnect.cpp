#include "db/ServerConnect.h"

#include "db/NodeReadiness.h"
#include "db/SqlConnection.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <optional>

namespace {

MYSQL* NewHandle(const TLogin& login)
{
    MYSQL* h = mysql_init(nullptr);
    if (!h)
        throw ESqlError("Out of memory for a MySQL connection", CR_OUT_OF_MEMORY);
    const unsigned connectTimeout = login.ConnectTimeout;
    const unsigned ioTimeout = login.IoTimeout;
    mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(h, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(h, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    ApplyTls(h, login.Tls);
    return h;
}

MYSQL* Open(const TLogin& login, const std::string& host, unsigned port, const std::string& socket)
{
    MYSQL* h = NewHandle(login);
    if (!mysql_real_connect(h, host.c_str(), login.User.c_str(), login.Password.c_str(),
                            login.Database.empty() ? nullptr : login.Database.c_str(), port,
                            socket.empty() ? nullptr : socket.c_str(), CLIENT_FOUND_ROWS)) {
        ESqlError error(mysql_error(h), mysql_errno(h));
        mysql_close(h);
        throw error;
    }
    return h;
}

// The server the connector chose from its host list.
TServerAddress ReportedServer(MYSQL* h)
{
    const char* host = nullptr;
    unsigned port = 0;
    mariadb_get_infov(h, MARIADB_CONNECTION_HOST, &host);
    mariadb_get_infov(h, MARIADB_CONNECTION_PORT, &port);
    return {host ? host : "", port};
}

// Where the server that answered stands among those from `first` on; `first`
// when the connector names it differently.
std::size_t IndexOf(const std::vector<TServerAddress>& servers, std::size_t first,
                    const TServerAddress& server)
{
    for (std::size_t i = first; i < servers.size(); ++i)
        if (servers[i] == server)
            return i;
    return first;
}

bool Unreached(unsigned code)
{
    return code == CR_CONN_HOST_ERROR || code == CR_CONNECTION_ERROR || code == CR_UNKNOWN_HOST;
}

ESqlError NotReady(const std::string& server)
{
    return ESqlError(server + ": WSREP has not yet prepared node for application use",
                     NodeNotReadyError);
}

TServerSession Ready(MYSQL* h, const std::string& server)
{
    if (NodeReady(h))
        return {h, server, TlsVersion(h)};
    mysql_close(h);
    throw NotReady(server);
}

// The connector's own failover: it skips the servers that refuse the
// connection; one that answers but is not ready is closed, and the list goes
// on after it.
TServerSession FirstReadyThroughList(const std::vector<TServerAddress>& servers, const TLogin& login)
{
    for (std::size_t first = 0;;) {
        const TConnectorTarget target = ConnectorTarget(servers, first);
        MYSQL* h = Open(login, target.Host, target.Port, {});
        const TServerAddress server = ReportedServer(h);
        first = IndexOf(servers, first, server) + 1;
        if (first == servers.size())
            return Ready(h, ServerName(server));
        if (NodeReady(h))
            return {h, ServerName(server), TlsVersion(h)};
        mysql_close(h);
    }
}

// One server at a time, for what stops the connector without saying where:
// a server that takes the connection but never completes the handshake (a
// hung one), or one that refuses the login.
TServerSession FirstReadyOneByOne(const std::vector<TServerAddress>& servers, const TLogin& login)
{
    std::optional<ESqlError> last;
    for (const TServerAddress& server : servers) {
        if (login.GoOn && !login.GoOn())
            throw ESqlError("connection cancelled", CR_CONNECTION_ERROR);
        try {
            return Ready(Open(login, server.Host, server.Port, {}), ServerName(server));
        } catch (const ESqlError& e) {
            last = e;
        }
    }
    throw *last;
}

}  // namespace

TServerSession ConnectFirstReady(const TServerList& list, const TLogin& login)
{
    if (!list.Socket.empty())
        return Ready(Open(login, "localhost", 0, list.Socket), list.Socket);
    if (list.Servers.empty())
        throw ESqlError("Неверный адрес сервера в Comp: " + list.Refused.front(), CR_UNKNOWN_HOST);
    if (list.Servers.size() == 1)
        return FirstReadyThroughList(list.Servers, login);
    TLogin each = login;
    each.ConnectTimeout = std::min(login.ConnectTimeout, ListConnectTimeout);
    if (login.GoOn)
        return FirstReadyOneByOne(list.Servers, each);
    try {
        return FirstReadyThroughList(list.Servers, each);
    } catch (const ESqlError& e) {
        // Every server was skipped for not being reached: trying them again
        // one by one would only wait for the same time-outs once more.
        if (Unreached(e.Code))
            throw;
        return FirstReadyOneByOne(list.Servers, each);
    }
}
