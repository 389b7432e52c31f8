// Bus thread rules that need no line: the pacing of passes and the one
// thread per line.
#include "BusThreadsFixture.h"
#include "WaitUntil.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds PacedWait took when the pass began `passMs` ago.
long TimedWait(std::uint32_t passMs, std::uint32_t period, const std::atomic<bool>& stop)
{
    const auto begin = TClock::now();
    PacedWait(stop, platform::TickCount() - passMs, period);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - begin).count());
}

// The loaded test machine may oversleep; it never undersleeps. Each margin
// still keeps 50 ms apart from 200 ms.
constexpr long Oversleep = 140;

TEST(PacedWait, WaitsOutThePeriodButAtLeast50MsAnd200MsAfterAnOverrun)
{
    struct Case {
        std::uint32_t passMs, period;
        long waitMs;
    };
    const Case cases[] = {
        {960, 980, 50},   // 20 ms left: the minimum pause
        {1500, 980, 200}, // overran
        {980, 980, 200},  // a pass of exactly the period has overrun
        {0, 150, 150},    // the rest of the period
        {60, 150, 90},
        {100, 150, 50},
    };
    const std::atomic<bool> stop{false};
    for (const Case& c : cases) {
        const long took = TimedWait(c.passMs, c.period, stop);
        EXPECT_GE(took, c.waitMs - 2) << c.passMs << "/" << c.period;
        EXPECT_LT(took, c.waitMs + Oversleep) << c.passMs << "/" << c.period;
    }
}

TEST(PacedWait, StopEndsTheWaitAtTheNextSlice)
{
    std::atomic<bool> stop{true};
    EXPECT_LT(TimedWait(0, 900, stop), Oversleep);

    stop = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const long took = TimedWait(0, 900, stop);
    stopper.join();
    // The first 200 ms slice runs out, then the flag is seen.
    EXPECT_GE(took, 198);
    EXPECT_LT(took, 200 + 2 * Oversleep);
}

// The armed write's bookkeeping: only confirmed passes count down; the
// tenth unconfirmed pass of a setpoint is news once, a confirmation after it
// is news too; a new setpoint is counted afresh, while the flag the page
// shows stays until a write is confirmed.
TEST(SetpointWrite, ConfirmedPassesCountDownAndTenFailuresAreNewsOnce)
{
    using TNews = TSetpointWrite::TNews;
    TSetpointWrite write;
    double value = 0;
    EXPECT_FALSE(write.Due(value));
    write.Arm(1.5, 1);
    ASSERT_TRUE(write.Due(value));
    EXPECT_EQ(value, 1.5);
    for (int pass = 1; pass < TSetpointWrite::ReportAfterPasses; ++pass)
        EXPECT_EQ(write.PassWritten(false), TNews::None) << pass;
    EXPECT_FALSE(write.Unreached);
    EXPECT_EQ(write.PassWritten(false), TNews::Unreached);
    EXPECT_EQ(write.PassWritten(false), TNews::None);
    EXPECT_TRUE(write.Unreached);
    EXPECT_EQ(write.WritePassesLeft.load(), 1);

    write.Arm(1.6, 0);
    EXPECT_TRUE(write.Unreached);
    for (int pass = 1; pass < TSetpointWrite::ReportAfterPasses; ++pass)
        EXPECT_EQ(write.PassWritten(false), TNews::None) << pass;
    EXPECT_EQ(write.PassWritten(false), TNews::Unreached);
    EXPECT_EQ(write.PassWritten(true), TNews::ReachedLate);
    EXPECT_FALSE(write.Unreached);
    EXPECT_FALSE(write.Due(value));

    // The page's flag from an earlier setpoint goes with the next confirmed
    // write, which is no news of its own.
    write.Arm(1.7, 1);
    for (int pass = 0; pass < TSetpointWrite::ReportAfterPasses; ++pass)
        write.PassWritten(false);
    write.Arm(1.8, 1);
    EXPECT_EQ(write.PassWritten(true), TNews::None);
    EXPECT_FALSE(write.Unreached);
    write.PassWithoutWrite();
    EXPECT_FALSE(write.Due(value));
    EXPECT_EQ(value, 1.8);
}

class BusThreadEntry : public TBusThreadsFixture {};

// A line's start is refused while its running flag is set, before touching
// anything; otherwise its thread runs the loop, which returns at once when
// stopped, and clears the flag.
TEST_F(BusThreadEntry, SecondThreadOfALineRefuses)
{
    struct Line {
        const char* name;
        bool (TBusThreads::*start)();
        std::atomic<bool>& runFlag;
        std::atomic<std::int32_t>& passCount;
    };
    const Line lines[] = {
        {"A", &TBusThreads::StartJumoThread, state.JumoRunFlag, state.jumo_cycle_count},
        {"B", &TBusThreads::StartTrmThread, state.TrmRunFlag, state.trm202_cycle_count},
    };
    state.StopFlag = true;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        line.passCount = 7;
        line.runFlag = true;
        EXPECT_FALSE((threads.*line.start)());
        EXPECT_TRUE(line.runFlag);
        EXPECT_EQ(line.passCount.load(), 7);

        line.runFlag = false;
        EXPECT_TRUE((threads.*line.start)());
        EXPECT_TRUE(WaitUntil([&] { return !line.runFlag; }, 10000, 5));
        EXPECT_EQ(line.passCount.load(), 0);
    }
}

}  // namespace
