// The server's clock carried on by a monotonic one, with host clocks that
// run fast or slow or are set back, given by hand: no waiting, no server.
#include "EventRing.h"

#include "db/RecordStatements.h"
#include "db/ServerClock.h"
#include "db/StateRecords.h"
#include "signals/SignalModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr double Second = 1.0 / 86400;
constexpr double Minute = 60 * Second;

TDateTime At(int hour, int minute, int second)
{
    return EncodeDateTime({2026, 12, 13, hour, minute, second, 0});
}

// The host's wall clock and its monotonic clock, set by the test.
struct TFakeHost {
    TDateTime Wall = At(16, 0, 0);
    std::int64_t Ms = 1000000;

    TServerClock::TSource Source()
    {
        return {[this] { return Wall; }, [this] { return Ms; }};
    }
    // Both clocks go on by `seconds`, as time passes.
    void Pass(double seconds)
    {
        Wall += seconds * Second;
        Ms += static_cast<std::int64_t>(seconds * 1000);
    }
};

class ServerClockTest : public ::testing::Test {
protected:
    ServerClockTest() { TakeEvents(); }

    // The server answered `server` in a round trip of 200 ms begun now.
    void ServerSays(TDateTime server)
    {
        Clock.Anchor(server, Host.Ms, Host.Ms + 200);
        Host.Pass(0.2);
    }

    TFakeHost Host;
    TServerClock Clock{Host.Source()};
};

TEST_F(ServerClockTest, HostTimeServesUntilTheServerIsRead)
{
    EXPECT_FALSE(Clock.Known());
    EXPECT_EQ(Clock.Now(), Host.Wall);
    EXPECT_FALSE(Clock.SkewSeconds());
}

// A host clock five minutes fast, then set back ten: the server's time goes
// on as the monotonic clock does, untouched by either.
TEST_F(ServerClockTest, ServerTimeFollowsTheMonotonicClockWhateverTheHostClockDoes)
{
    Host.Wall = At(16, 5, 0);
    ServerSays(At(16, 0, 0));
    EXPECT_TRUE(Clock.Known());
    EXPECT_NEAR(Clock.Now(), At(16, 0, 0) + 0.1 * Second, 1e-3 * Second);
    EXPECT_NEAR(*Clock.SkewSeconds(), 300.1, 1e-3);

    Host.Pass(90);
    Host.Wall -= 10 * Minute;
    EXPECT_NEAR(Clock.Now(), At(16, 1, 30) + 0.1 * Second, 1e-3 * Second);
    EXPECT_NEAR(Clock.At(Host.Ms - 30000), At(16, 1, 0) + 0.1 * Second, 1e-3 * Second);
    EXPECT_NEAR(*Clock.SkewSeconds(), -299.9, 1e-3);
}

TEST_F(ServerClockTest, ServerTimeIsReadFromTheCountTheServerAnswers)
{
    const auto moment = ServerTimeOf(TSqlValue{std::int64_t{3'913'110'000'000'000}});
    ASSERT_TRUE(moment);
    EXPECT_EQ(ClockText(*moment), "30.12.2023 15:00:00");
    EXPECT_FALSE(ServerTimeOf(TSqlValue{std::string("2023-12-30 15:00:00")}));
}

// The host's clock against the server's, watched once a cycle: a skew beyond
// 10 s is told once with both times, again only after it shrank to half.
TEST_F(ServerClockTest, SkewBeyondTheLimitIsToldOnceWithBothTimes)
{
    struct Case {
        std::vector<double> skews;  // seconds, one per watch
        int lines;
    };
    const Case cases[] = {
        {{3, 9.9, -9.9}, 0},
        {{11, 11, 12, 300}, 1},
        {{-11, -11}, 1},
        {{11, 7, 11}, 1},
        {{11, 4, 11}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.skews));
        TFakeHost host;
        TServerClock clock(host.Source());
        clock.Anchor(At(16, 0, 0), host.Ms, host.Ms);
        for (const double skew : c.skews) {
            host.Wall = clock.Now() + skew * Second;
            clock.Watch();
            host.Pass(1);
        }
        // The skews given by hand also set the host's clock back now and then.
        auto lines = TakeEvents("Часы компьютера");
        std::erase_if(lines, [](const std::string& line) { return line.find("относительно сервера") == std::string::npos; });
        EXPECT_EQ(static_cast<int>(lines.size()), c.lines) << ::testing::PrintToString(lines);
    }
}

TEST_F(ServerClockTest, SkewLineNamesBothClocks)
{
    ServerSays(At(16, 0, 0));
    Host.Wall = At(16, 5, 0);
    Clock.Watch();
    EXPECT_THAT(TakeEvents(), ElementsAre("Часы компьютера спешат на 300 с относительно сервера MySQL: компьютер "
                                          "13.12.2026 16:05:00, сервер 13.12.2026 16:00:00. Время записей идет по "
                                          "серверу."));
}

// A clock set back is told once, with the time it showed and the time it
// shows; a clock set forward or one that only wavers is no step back.
TEST_F(ServerClockTest, HostClockSetBackIsToldOnceWithBothTimes)
{
    Clock.Watch();
    Host.Pass(1);
    Host.Wall -= 10 * Minute;
    Clock.Watch();
    for (int cycle = 0; cycle < 3; ++cycle) {
        Host.Pass(1);
        Clock.Watch();
    }
    Host.Wall += 10 * Minute;
    Clock.Watch();
    Host.Ms += 1500;
    Clock.Watch();
    EXPECT_THAT(TakeEvents(), ElementsAre("Часы компьютера переведены назад: было 13.12.2026 16:00:01, стало "
                                          "13.12.2026 15:50:01. Время записей идет по серверу MySQL."));
}

// The minute rows of a run whose server time goes back: no row for a minute
// older than the newest one queued, the step told once with both times, the
// rows going on once the time has come back to that minute. A clock read
// again a little behind the newest row's moment is no step worth a line.
class MinuteRowsTest : public ServerClockTest {
protected:
    MinuteRowsTest()
    {
        TSignalSet s;
        s.SignalName = "PLS";
        Model.SignalSet.push_back(s);
        Model.SignalCount = 1;
    }

    // Minutes of the rows queued, in queue order.
    std::vector<std::string> QueuedMinutes() const
    {
        std::vector<std::string> minutes;
        for (const std::string& statement : Work.QueuedStatements())
            minutes.push_back(statement.substr(statement.find("VALUES( '") + 9, 16));
        return minutes;
    }
    void RowAt(TDateTime server)
    {
        Clock.Anchor(server, Host.Ms, Host.Ms);
        EXPECT_TRUE(Records.Update_PAF_record(Model));
    }

    TSqlConnection Unused;
    TSqlWork Work{Unused};
    TStateRecords Records{Work, Clock};
    TSignalModel Model;
};

TEST_F(MinuteRowsTest, TimeThatGoesBackWritesNoEarlierMinute)
{
    for (const TDateTime server : {At(16, 14, 50), At(16, 15, 10), At(16, 5, 10), At(16, 10, 0), At(16, 14, 59),
                                   At(16, 15, 30), At(16, 16, 0)})
        RowAt(server);
    EXPECT_THAT(QueuedMinutes(), ElementsAre("2026-12-13 16:14", "2026-12-13 16:15", "2026-12-13 16:16"));
    EXPECT_THAT(TakeEvents(), ElementsAre("Время отошло назад: 13.12.2026 16:05:10 после 13.12.2026 16:15:10. "
                                          "Минутные записи не пишутся, пока время не дойдет до 2026-12-13 "
                                          "16:15:00; записанные прежде не перезаписываются."));
}

TEST_F(MinuteRowsTest, ClockReadAgainJustBehindTheNewestRowIsNoStep)
{
    RowAt(At(16, 15, 0) + 0.2 * Second);
    RowAt(At(16, 14, 59) + 0.7 * Second);
    RowAt(At(16, 15, 1));
    EXPECT_THAT(QueuedMinutes(), ElementsAre("2026-12-13 16:15"));
    EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
