#include "Plant.h"

#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using Clock = std::chrono::steady_clock;

// Another client holds pu_data for a minute. No statement holds the event
// loop for long: last_state keeps moving, the log keeps being written, a
// stop signal ends the program in time; the minute rows of the lock are kept
// and stored once the table is free.
TEST(LockedTable, AMinuteOfLockStopsNeitherTheLoopNorTheRows)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.MinuteRows().empty(); }, 30000)) << plant.Service.LogText();

    TSqlConnection locker;
    plant.Server.Configure(locker, "vireya");
    locker.Connect();
    locker.Execute("LOCK TABLES pu_data WRITE");
    const TDateTime locked = Now();
    const auto until = Clock::now() + std::chrono::seconds(60);
    // Each minute row runs into the connection's 3 s time-out and the
    // connection is made again, so the state moves every few seconds (a
    // statement waiting out the lock would stall it for good).
    while (Clock::now() < until) {
        const std::size_t logged = plant.Service.LogText().size();
        EXPECT_TRUE(plant.StateAdvances(10000)) << "last_state stalled";
        EXPECT_TRUE(WaitUntil([&] { return plant.Service.LogText().size() > logged; }, 10000)) << "log stalled";
    }
    ASSERT_GE(plant.SpoolRows("minute"), 1);

    const auto stop = Clock::now();
    const TChildResult end = plant.Service.Stop(SIGTERM, 20000);
    EXPECT_LT(Clock::now() - stop, std::chrono::seconds(10));
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
    const TDateTime stopped = Now();
    locker.Execute("UNLOCK TABLES");

    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows() == 0 && plant.StateAdvances(3000); }, 60000))
        << plant.Service.LogText();
    EXPECT_TRUE(HoldsEvery(plant.MinuteRows(), MinutesBetween(locked, stopped)))
        << ::testing::PrintToString(plant.MinuteRows());
    const TChildResult last = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(last.ExitCode, 0) << last.Err;
}

}  // namespace
