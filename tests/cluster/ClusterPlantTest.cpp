// The real program storing a plant's rows through a three-node Galera cluster
// named by its server list, while the first node is cut off, comes back, and
// is killed.
#include "GaleraCluster.h"
#include "Plant.h"

#include "db/ServerInUse.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr double minuteDays = 1.0 / 1440;
const char* const connectionLost = "Потеряна связь с MySQL сервером: ";

// The minute row of pu_data that holds `moment`, as the service names it.
std::string MinuteOf(TDateTime moment)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:00", moment);
}

bool HasMinute(TPlantOn& plant, const std::string& minute)
{
    return plant.Number("select count(*) from pu_data where RecMoment = '" + minute + "'") == 1;
}

// What a node holds of the plant's history and journal.
std::string Holdings(const TGaleraCluster& cluster, int n)
{
    TSqlConnection node;
    cluster.ConfigureNode(node, n, "vireya");
    node.Connect();
    std::string text;
    for (const char* sql : {"checksum table pu_data", "checksum table control_log"})
        text += std::to_string(std::get<std::int64_t>(node.Query(sql).Rows[0][1])) + " ";
    return text;
}

TEST(ClusterPlant, StoresThroughTheOtherNodesWhenTheFirstIsCutOffOrKilled)
{
    TGaleraCluster cluster;
    TPlantOn plant(cluster, TPlant::DemoMap(1), TPlant::DemoMap(2));
    const std::string nodeA = cluster.NodeName(0), nodeB = cluster.NodeName(1);

    // Started while the first node of the list is cut off: the next one serves.
    cluster.Isolate(0, true);
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 60000)) << plant.Service.LogText();
    EXPECT_TRUE(plant.Service.Logged(ServerInUseText(nodeB))) << plant.Service.LogText();
    EXPECT_FALSE(plant.Service.Logged(ServerInUseText(nodeA)));

    // Back in the cluster, the first node serves the next start.
    cluster.Isolate(0, false);
    ASSERT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);
    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(ServerInUseText(nodeA)); }, 60000))
        << plant.Service.LogText();
    ASSERT_TRUE(plant.StateAdvances(30000)) << plant.Service.LogText();

    // A whole minute stored through node A, then it dies.
    const TDateTime firstMinute = Now();
    ASSERT_TRUE(WaitUntil([&] { return HasMinute(plant, MinuteOf(firstMinute + minuteDays)); }, 90000))
        << plant.Service.LogText();
    const TDateTime kill = Now();
    cluster.KillNode(0);

    // Storing goes on through node B within one reconnect round, and the log
    // says so once.
    const std::vector<std::string> switched = {ServerInUseText(nodeA), ServerInUseText(nodeB)};
    EXPECT_TRUE(WaitUntil([&] { return InOrder(plant.Service.LogText(), switched); }, 30000))
        << plant.Service.LogText();
    EXPECT_TRUE(plant.StateAdvances(30000)) << plant.Service.LogText();
    EXPECT_LE(plant.Service.CountLogged(connectionLost), 1) << plant.Service.LogText();

    // No minute row is lost around the kill: a statement that failed because
    // its connection broke is stored later through the node that took over.
    ASSERT_TRUE(WaitUntil([&] { return HasMinute(plant, MinuteOf(kill + minuteDays)); }, 130000))
        << plant.Service.LogText();
    for (TDateTime minute = firstMinute; minute < kill + 1.5 * minuteDays; minute += minuteDays)
        EXPECT_TRUE(HasMinute(plant, MinuteOf(minute))) << MinuteOf(minute) << " lost";

    // Node A comes back, catches up, and holds every row the others hold.
    cluster.StartNode(0);
    EXPECT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return Holdings(cluster, 0) == Holdings(cluster, 1); }, 30000))
        << Holdings(cluster, 0) << "/ " << Holdings(cluster, 1);
    EXPECT_EQ(Holdings(cluster, 0), Holdings(cluster, 2));
}

}  // namespace
