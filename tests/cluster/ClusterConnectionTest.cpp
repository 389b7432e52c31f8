// Connections to a three-node Galera cluster through its server list: a node
// that answers but is outside the primary component counts as down, at the
// first connection and at every reconnection; writes that lose a conflict to
// another node's are run again.
#include "EventRing.h"
#include "GaleraCluster.h"

#include "db/NodeReadiness.h"
#include "db/ServerInUse.h"
#include "db/SqlWork.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::vector<std::string> ServerLines()
{
    return TakeEvents("Используется MySQL сервер ");
}

std::int64_t Number(TSqlConnection& connection, const std::string& sql)
{
    return std::get<std::int64_t>(connection.SelectValue(sql, "Rez"));
}

// The node that serves `connection`, as the event log names it.
std::string ServingNode(TSqlConnection& connection)
{
    return "127.0.0.1:" + std::to_string(Number(connection, "select @@port Rez"));
}

unsigned ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ESqlError& e) {
        return e.Code;
    }
    return 0;
}

TEST(ClusterConnection, ANodeCutOffFromTheClusterCountsAsDownAtEveryConnection)
{
    TGaleraCluster cluster;
    TSqlConnection connection;
    cluster.Configure(connection, "");
    TakeEvents();
    connection.Connect();
    EXPECT_EQ(ServingNode(connection), cluster.NodeName(0));

    // The session on the first node goes with it: it refuses work, and the
    // connection counts as lost, so the next connection is made afresh.
    cluster.Isolate(0, true);
    EXPECT_EQ(ErrorOf([&] { connection.Query("select count(*) from mysql.db"); }), NodeNotReadyError);
    EXPECT_FALSE(connection.Connected());
    connection.Connect();
    EXPECT_EQ(ServingNode(connection), cluster.NodeName(1));
    EXPECT_EQ(ServerLines(), (std::vector<std::string>{ServerInUseText(cluster.NodeName(0)),
                                                       ServerInUseText(cluster.NodeName(1))}));

    // Alone in the key, the cut-off node is refused, over TCP as through its socket.
    for (const bool socket : {false, true}) {
        TSqlConnection alone;
        cluster.ConfigureNode(alone, 0, "");
        if (!socket)
            SetConnectionParam(alone, "HostName", cluster.NodeName(0));
        EXPECT_EQ(ErrorOf([&] { alone.Connect(); }), NodeNotReadyError) << socket;
        EXPECT_FALSE(alone.Connected());
    }

    // Back in the cluster, it is the first of the list again.
    cluster.Isolate(0, false);
    connection.Disconnect();
    connection.Connect();
    EXPECT_EQ(ServingNode(connection), cluster.NodeName(0));
    EXPECT_EQ(ServerLines(), std::vector<std::string>{ServerInUseText(cluster.NodeName(0))});
}

// Conflicts a node has seen: its own writes that failed certification or were
// aborted by a write from another node.
std::int64_t Conflicts(const TGaleraCluster& cluster, int n)
{
    return std::stoll(cluster.NodeStatus(n, "wsrep_local_cert_failures")) +
           std::stoll(cluster.NodeStatus(n, "wsrep_local_bf_aborts"));
}

// Another client updating the same row through another node, every few
// milliseconds, until it is destroyed.
class TRivalWriter {
public:
    TRivalWriter(const TGaleraCluster& cluster, int n)
    {
        cluster.ConfigureNode(Connection, n, "rival");
        Connection.Connect();
        Thread = std::thread([this] {
            while (!Stop) {
                try {
                    Connection.Execute("update c set m = m + 1 where id = 1");
                } catch (const ESqlError&) {
                    // It loses conflicts too; it only has to keep writing.
                }
                platform::Sleep(10);
            }
        });
    }
    ~TRivalWriter()
    {
        Stop = true;
        Thread.join();
    }

private:
    TSqlConnection Connection;
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// The node's own retry of a conflicting single statement is turned off, so
// that every conflict reaches the work queue as error 1213.
TEST(ClusterConnection, QueuedStatementsThatLoseAConflictToAnotherNodeAreRunAgain)
{
    TGaleraCluster cluster;
    TSqlConnection admin;
    cluster.ConfigureNode(admin, 0, "");
    admin.Connect();
    admin.Execute("SET GLOBAL wsrep_retry_autocommit = 0");
    admin.Execute("CREATE DATABASE rival");
    admin.Execute("CREATE TABLE rival.c (id INT PRIMARY KEY, n INT, m INT)");
    admin.Execute("INSERT INTO rival.c VALUES (1, 0, 0)");

    TSqlConnection connection;
    cluster.ConfigureNode(connection, 0, "rival");
    connection.Connect();
    TSqlWork work(connection);
    TakeEvents();
    const std::int64_t conflictsBefore = Conflicts(cluster, 0);
    int queued = 0;
    {
        TRivalWriter rival(cluster, 1);
        // Rounds of fifty until the rival has won a few times.
        for (int round = 0; round < 40 && Conflicts(cluster, 0) - conflictsBefore < 5; ++round) {
            for (int i = 0; i < 50; ++i, ++queued)
                work.QueueSQL("update c set n = n + 1 where id = 1");
            while (work.QueueCount() > 0)
                work.TimerMySQL_workTimer(false, false, 240);
        }
    }
    EXPECT_GT(Conflicts(cluster, 0) - conflictsBefore, 0) << "the two writers never conflicted";
    EXPECT_EQ(Number(connection, "select n Rez from c"), queued);
    std::vector<std::string> errors;
    for (auto& e : TakeEvents())
        if (e.rfind("*** SQL error", 0) == 0)
            errors.push_back(e);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

}  // namespace
