#include "platform/Thread.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// The flag is up when the start call returns, before the body has run, so a
// stop or an owner's end right after a start always sees the thread.
TEST(StartFlaggedThread, CountsAsRunningFromTheStartCall)
{
    std::atomic<bool> runFlag{false};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    ASSERT_TRUE(platform::StartFlaggedThread(runFlag, [&] {
        while (!release)
            std::this_thread::yield();
        ++runs;
    }, 65535));
    EXPECT_TRUE(runFlag);
    // A second thread of the same kind is refused and never runs.
    EXPECT_FALSE(platform::StartFlaggedThread(runFlag, [&] { runs += 100; }, 65535));
    release = true;
    EXPECT_TRUE(WaitUntil([&] { return !runFlag; }, 10000, 1));
    EXPECT_EQ(runs, 1);
}

TEST(StartFlaggedThread, AFaultInTheBodyStillClearsTheFlag)
{
    std::atomic<bool> runFlag{false};
    ASSERT_TRUE(platform::StartFlaggedThread(runFlag, [] { throw std::runtime_error("fault"); }, 65535));
    EXPECT_TRUE(WaitUntil([&] { return !runFlag; }, 10000, 1));
    EXPECT_EQ(platform::RunGuarded([] { throw std::runtime_error("fault"); }), "fault");
    EXPECT_EQ(platform::RunGuarded([] { throw 1; }), "unknown exception");
    EXPECT_EQ(platform::RunGuarded([] {}), std::nullopt);
}

}  // namespace
