// A task the operator sets while the service is down, between a kill and the
// start that follows it.
#include "Plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// The devices take single precision.
long long Count(const std::vector<double>& writes, double value)
{
    return std::count_if(writes.begin(), writes.end(), [&](double written) { return std::fabs(written - value) < 1e-5; });
}

long long Count(const std::vector<std::string>& rows, const std::string& row)
{
    return std::count(rows.begin(), rows.end(), row);
}

// The next run takes the task at its first cycle and writes it to the
// devices; the task the killed run had taken is neither taken nor written
// again.
TEST(SetpointAcrossRuns, TaskSetWhileTheServiceWasDownReachesTheDevices)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Start();
    ASSERT_TRUE(plant.StateAdvances(30000)) << plant.Service.LogText();
    plant.InsertSetpointAsOperator(1.6);
    ASSERT_TRUE(WaitUntil([&] { return Count(plant.SetpointWrites(), 1.6) > 0; }, 10000)) << plant.Service.LogText();
    // The run stored its state a while after it took the task.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return plant.Number("select TIMESTAMPDIFF(SECOND, (select max(RecMoment) from control_vector),"
                                " (select RecMoment from last_state))") >= 4;
        },
        15000));
    ASSERT_EQ(plant.Service.Stop(SIGKILL, 10000).Signal, SIGKILL);
    const long long writesOfTheFirst = Count(plant.SetpointWrites(), 1.6);

    plant.InsertSetpointAsOperator(1.8);
    plant.Service.Start();
    EXPECT_TRUE(WaitUntil([&] { return Count(plant.SetpointWrites(), 1.8) > 0; }, 15000)) << plant.Service.LogText();
    EXPECT_TRUE(plant.StateAdvances(5000));
    EXPECT_EQ(Count(plant.SetpointWrites(), 1.6), writesOfTheFirst);
    const auto journal = plant.Journal();
    EXPECT_EQ(Count(journal, "Новое задание: Плотность=1.6|operator@localhost"), 1) << ::testing::PrintToString(journal);
    EXPECT_EQ(Count(journal, "Новое задание: Плотность=1.8|operator@localhost"), 1) << ::testing::PrintToString(journal);
    EXPECT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);
}

}  // namespace
