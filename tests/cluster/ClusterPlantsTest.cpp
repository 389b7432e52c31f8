// Several plants on one three-node cluster whose every link is encrypted:
// each plant stores into a database of its own through its own account.
#include "GaleraCluster.h"
#include "Plant.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(ClusterPlants, TwoPlantsOverTlsKeepToTheirOwnDatabases)
{
    TGaleraCluster cluster(true);
    TPlantOn north(cluster, TPlantOn::DemoMap(1), TPlantOn::DemoMap(2), "plant_north");
    TPlantOn south(cluster, TPlantOn::DemoMap(1), TPlantOn::DemoMap(2), "plant_south");
    for (TPlantOn* plant : {&north, &south}) {
        plant->MySql["Tls"] = "verify";
        plant->MySql["TlsCa"] = cluster.TlsCa();
    }
    north.Start();
    south.Service.UseOwnCopy();
    south.Start();
    for (TPlantOn* plant : {&north, &south}) {
        ASSERT_TRUE(WaitUntil([&] { return !plant->MinuteRows().empty(); }, 120000)) << plant->Service.LogText();
        EXPECT_TRUE(plant->Service.Logged("Используется MySQL сервер " + cluster.NodeName(0) + " (TLSv1.3)."))
            << plant->Service.LogText();
    }
    south.InsertSetpointAsOperator(1.7);
    const std::string task = "Новое задание: Плотность=1.7|operator@localhost";
    EXPECT_TRUE(WaitUntil([&] { return InOrder(::testing::PrintToString(south.Journal()), {task}); }, 10000))
        << south.Service.LogText();
    EXPECT_FALSE(InOrder(::testing::PrintToString(north.Journal()), {task}));
    EXPECT_TRUE(north.SetpointWrites().empty());
    EXPECT_EQ(north.Text("show databases like 'vireya'"), "");
    for (TPlantOn* plant : {&north, &south})
        EXPECT_EQ(plant->Service.Stop(SIGTERM, 10000).ExitCode, 0);
}

}  // namespace
