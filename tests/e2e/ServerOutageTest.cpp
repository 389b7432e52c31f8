#include "Plant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char* const ReconnectFailure = "Не могу подключиться к MySQL серверу.";

// The database server goes away for twenty seconds while the service
// stores: the control thread tries once a second, without spinning, and
// picks up where it left off once the server is back, setpoints included.
TEST(ServerOutage, TwentySecondsWithoutTheServerThenStoringResumes)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Main["MaxWriteCount"] = "0";
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 30000))
        << plant.Service.LogText();
    const auto journalBefore = plant.Journal();

    plant.Server.Stop();
    const double cpuBefore = plant.Service.CpuSeconds();
    std::this_thread::sleep_for(20s);
    const double outageCpu = plant.Service.CpuSeconds() - cpuBefore;
    const int failures = plant.Service.CountLogged(ReconnectFailure);
    ASSERT_TRUE(plant.Service.Running());
    plant.Server.Start();

    EXPECT_TRUE(plant.StateAdvances(10000)) << plant.Service.LogText();
    EXPECT_LT(outageCpu, 5.0);
    // One failed attempt a second.
    EXPECT_GE(failures, 10);
    EXPECT_LE(failures, 22);
    EXPECT_FALSE(plant.Service.Logged("MySQL сервер недоступен."));

    // The requests of the cycle work again: a new task is taken, journaled
    // after everything written before the outage, and written to the devices.
    plant.InsertSetpointAsOperator(1.7);
    EXPECT_TRUE(WaitUntil([&] { return !plant.SetpointWrites().empty(); }, 6000));
    auto expected = journalBefore;
    expected.push_back("Новое задание: Плотность=1.7|operator@localhost");
    EXPECT_TRUE(WaitUntil([&] { return plant.Journal() == expected; }, 3000))
        << ::testing::PrintToString(plant.Journal());

    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

}  // namespace
