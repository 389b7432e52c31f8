// A server key that lists several servers: those that do not answer are
// skipped in the list's order, and the event log names the server in use
// after a connection whenever it changed.
#include "EventRing.h"
#include "PrivateServer.h"
#include "TestDatabase.h"
#include "UnusedPort.h"

#include "db/ServerInUse.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"

#include <arpa/inet.h>
#include <errmsg.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::vector<std::string> ServerLines()
{
    return TakeEvents("Используется MySQL сервер ");
}

std::string Silent(const std::string& host)
{
    return host + ":" + std::to_string(UnusedTcpPort());
}

// An account of this test on `server`, whichever name the server gives a
// loopback client.
void CreateAccount(TSqlConnection& server)
{
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
        const std::string account = "'failover'@" + SqlQuote(host);
        server.Execute("CREATE OR REPLACE USER " + account + " IDENTIFIED BY 'failover-test'");
        server.Execute("GRANT ALL ON *.* TO " + account);
    }
}

// A loopback port whose connections the kernel completes but nobody ever
// answers, as with a hung server.
class THungServer {
public:
    THungServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(Fd, 16) != 0 || getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        Port = ntohs(address.sin_port);
    }
    ~THungServer() { close(Fd); }
    THungServer(const THungServer&) = delete;
    THungServer& operator=(const THungServer&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

private:
    int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int Port = 0;
};

class ServerFailoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateAccount(Db.Admin());
        Db.Configure(Connection);
        SetConnectionParam(Connection, "User_Name", "failover");
        SetConnectionParam(Connection, "Password", "failover-test");
        TakeEvents();
    }
    std::int64_t ServingPort()
    {
        return std::get<std::int64_t>(Connection.SelectValue("select @@port Rez", "Rez"));
    }
    void Reconnect(const std::string& key)
    {
        SetConnectionParam(Connection, "HostName", key);
        Connection.Disconnect();
        Connection.Connect();
    }

    TTestDatabase Db;
    TSqlConnection Connection;
};

TEST_F(ServerFailoverTest, SilentServersAreSkippedAndTheOneInUseIsNamedOncePerChange)
{
    // A second server, on IPv6 loopback.
    const int v6Port = UnusedTcpPort();
    TPrivateServer v6(v6Port, "::1");
    TSqlConnection root;
    v6.Configure(root, "");
    root.Connect();
    CreateAccount(root);
    SetConnectionParam(Connection, "Database", "");

    const std::string testServer = TTestDatabase::ServerAddress();
    Reconnect(Silent("[::1]") + "," + v6.ServerKey() + "," + testServer);
    EXPECT_EQ(v6.ServerKey(), "[::1]:" + std::to_string(v6Port));
    EXPECT_EQ(ServingPort(), v6Port);
    EXPECT_EQ(ServerLines(), std::vector<std::string>{ServerInUseText(v6.ServerKey())});

    Reconnect(Silent("[::1]") + "," + v6.ServerKey() + "," + testServer);
    EXPECT_TRUE(ServerLines().empty());

    Reconnect(Silent("127.0.0.1") + ", " + Silent("127.0.0.1") + " , " + testServer);
    EXPECT_EQ(ServingPort(), std::stoi(testServer.substr(testServer.rfind(':') + 1)));
    EXPECT_EQ(ServerLines(), std::vector<std::string>{ServerInUseText(testServer)});

    // A key of one server is used as it always was, and names no server.
    Reconnect(v6.ServerKey());
    EXPECT_EQ(ServingPort(), v6Port);
    EXPECT_TRUE(ServerLines().empty());
}

TEST_F(ServerFailoverTest, AServerThatTakesTheConnectionButNeverAnswersIsSkipped)
{
    THungServer hung;
    SetConnectionParam(Connection, "ConnectTimeout", "2");
    const std::string testServer = TTestDatabase::ServerAddress();
    Reconnect(hung.Address() + "," + testServer);
    EXPECT_EQ(ServingPort(), std::stoi(testServer.substr(testServer.rfind(':') + 1)));
}

TEST_F(ServerFailoverTest, NoServerOfTheListAnsweringFailsTheConnection)
{
    SetConnectionParam(Connection, "HostName", Silent("127.0.0.1") + "," + Silent("127.0.0.1"));
    try {
        Connection.Connect();
        FAIL() << "connected to nothing";
    } catch (const ESqlError& e) {
        EXPECT_EQ(e.Code, static_cast<unsigned>(CR_CONNECTION_ERROR)) << e.what();
    }
    EXPECT_FALSE(Connection.Connected());
    EXPECT_TRUE(ServerLines().empty());
}

}  // namespace
