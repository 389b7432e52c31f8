/*
 * Tests TSqlWork, which queues SQL statements and runs them on its TSqlConnection during work
 * timer ticks, and which answers SelectValue requests through a separate select timer. Some tests
 * call the timer methods directly, while others keep them running with TWorkPump. Log output is
 * read through TakeEvents. The tests cover the queue limit of 101, the twelve statements run per
 * tick, logging of failed statements, a session killed mid-tick, the two-hourly auto clean, select
 * timeouts and abandoned requests, producers on several threads, and FlushQueue.
 */
#include "TestDatabase.h"
#include "EventRing.h"
#include "WaitUntil.h"
#include "WorkPump.h"

#include "db/SqlText.h"
#include "db/SqlWork.h"
#include "eventlog/Utils.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// The fixture configures the connection but does not connect it, so each test chooses when the
// server is reachable. The auto_increment id of table q records the order in which rows arrived.
class SqlWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Configure(Connection);
        Db.Admin().Execute("create table q (id int auto_increment primary key, n int)");
        // Events from setup are discarded so that SqlErrors sees only what the test itself caused.
        TakeEvents();
    }

    // Reads through the admin connection, so a check works whatever state Work's connection is in.
    double Value(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    std::string Text(const std::string& sql)
    {
        TSqlValue v = Db.Admin().SelectValue(sql, "Rez");
        // A NULL result, such as group_concat over no rows, becomes an empty string.
        return IsNull(v) ? std::string() : std::get<std::string>(v);
    }
    static std::string Insert(int n) { return "insert into q (n) values (" + std::to_string(n) + ")"; }
    static std::string Sequence(int from, int to)
    {
        std::string s;
        for (int n = from; n <= to; ++n)
            s += (s.empty() ? "" : ",") + std::to_string(n);
        return s;
    }
    // One ordinary tick: not closing, auto clean off, and a database size of 240 days.
    void Tick() { Work.TimerMySQL_workTimer(false, false, 240); }
    std::vector<std::string> SqlErrors()
    {
        std::vector<std::string> errors;
        for (auto& e : TakeEvents())
            if (e.rfind("*** SQL error: ", 0) == 0)
                errors.push_back(e);
        return errors;
    }

    TTestDatabase Db;
    TSqlConnection Connection;
    TSqlWork Work{Connection};
};

// The queue holds 101 statements and refuses the 102nd. While disconnected, neither kind of timer
// tick removes anything.
TEST_F(SqlWorkTest, WhileDisconnected101WaitAndRunInOrderTwelvePerTick)
{
    for (int n = 1; n <= 101; ++n)
        ASSERT_TRUE(Work.QueueSQL(Insert(n))) << n;
    EXPECT_FALSE(Work.QueueSQL(Insert(102)));
    EXPECT_EQ(Work.QueueCount(), 101u);
    Tick();
    Work.TimerMySQL_selectTimer(false);
    EXPECT_EQ(Work.QueueCount(), 101u);

    Connection.Connect();
    Tick();
    EXPECT_EQ(Value("select count(*) Rez from q"), 12);
    // One tick after connecting runs twelve statements, so 101 becomes 89.
    EXPECT_EQ(Work.QueueCount(), 89u);
    EXPECT_TRUE(Work.QueueSQL(Insert(103)));
    RunQueue(Work);
    EXPECT_EQ(Work.QueueCount(), 0u);
    // Every statement ran once and in queue order, with 103 after 101.
    EXPECT_EQ(Text("select group_concat(n order by id) Rez from q"), Sequence(1, 101) + ",103");
    EXPECT_TRUE(SqlErrors().empty());
}

// The bad statement's text appears in the log in single quotes, with its quotes and backslashes
// escaped by backslashes. It appears only once and is dropped, while the next statement in the
// queue still runs.
TEST_F(SqlWorkTest, FailedStatementIsLoggedOnceQuotedAndNotRetried)
{
    Connection.Connect();
    Work.QueueSQL(R"(insert into q (n) valuez ('it's', "x\y"))");
    Work.QueueSQL(Insert(7));
    Tick();
    Tick();
    const std::vector<std::string> expected = {
        R"(*** SQL error: 'insert into q (n) valuez (\'it\'s\', \"x\\y\")')"};
    EXPECT_EQ(SqlErrors(), expected);
    EXPECT_EQ(Text("select group_concat(n) Rez from q"), "7");
    EXPECT_TRUE(Connection.Connected());
}

TEST_F(SqlWorkTest, TimersIdleWhileClosing)
{
    Connection.Connect();
    Work.QueueSQL(Insert(1));
    // TDateTime counts in days, so this makes the last clean one day old, which would allow a
    // clean if closing did not stop it.
    Work.LastCleanTime = Now() - 1;
    Work.TimerMySQL_workTimer(true, true, 240);
    EXPECT_EQ(Work.QueuedStatements(), std::vector<std::string>{Insert(1)});
    EXPECT_EQ(Value("select count(*) Rez from q"), 0);
}

// The session is killed about 500 ms into the five-second sleep. The sleeping statement is logged
// and lost, while the four inserts behind it stay queued.
TEST_F(SqlWorkTest, ConnectionKilledMidTickKeepsTheUnsentStatements)
{
    Connection.Connect();
    const double id = SqlValueAsDouble(Connection.SelectValue("select connection_id() as Rez", "Rez"));
    Work.QueueSQL("do sleep(5)");
    for (int n = 1; n <= 4; ++n)
        Work.QueueSQL(Insert(n));
    std::thread killer([&] {
        platform::Sleep(500);
        TSqlConnection admin;
        Db.Configure(admin);
        admin.Connect();
        admin.Execute("KILL " + FloatToSqlStr(id));
    });
    Tick();
    killer.join();
    EXPECT_FALSE(Connection.Connected());
    EXPECT_EQ(SqlErrors(), std::vector<std::string>{"*** SQL error: 'do sleep(5)'"});
    EXPECT_EQ(Work.QueueCount(), 4u);

    Tick();
    // A tick on the closed connection neither runs nor drops the kept statements.
    EXPECT_EQ(Work.QueueCount(), 4u);
    Connection.Connect();
    RunQueue(Work);
    EXPECT_EQ(Text("select group_concat(n order by id) Rez from q"), "1,2,3,4");
}

// DatabaseSize is in days and MinutesSinceLast is the age of LastCleanTime. Deletes is whether the
// first call should queue the three deletions.
struct TCleanCase {
    bool AutoClean;
    int DatabaseSize;
    int MinutesSinceLast;
    bool Deletes;
};

class AutoCleanTest : public SqlWorkTest, public ::testing::WithParamInterface<TCleanCase> {};

TEST_P(AutoCleanTest, DeletesOldRowsEveryTwoHours)
{
    const TCleanCase c = GetParam();
    auto& admin = Db.Admin();
    // Each table gets one row just past the size limit and one row exactly at it. Only the first
    // satisfies DATEDIFF > size.
    for (int days : {c.DatabaseSize + 1, c.DatabaseSize}) {
        const std::string moment = "DATE_SUB(NOW(), INTERVAL " + std::to_string(days) + " DAY)";
        admin.Execute("insert into pu_data (RecMoment) values (" + moment + ")");
        admin.Execute("insert into control_log (RecMoment, NPP, MessageText) values (" + moment + ", 0, 'x')");
        admin.Execute("insert into control_vector (RecMoment, UserName, _PLSZ) values (" + moment + ", 'u', 1)");
    }
    Connection.Connect();
    // Minutes are converted to days, for example 120 / 1440 = 0.0833.
    const TDateTime last = Now() - c.MinutesSinceLast / 1440.0;
    Work.LastCleanTime = last;
    Work.TimerMySQL_workTimer(false, c.AutoClean, c.DatabaseSize);

    const std::string condition = "  where DATEDIFF( CURDATE(), RecMoment ) > " + std::to_string(c.DatabaseSize);
    const std::vector<std::string> deletions = {"delete from pu_data" + condition,
                                                "delete from control_log" + condition,
                                                "delete from control_vector" + condition};
    // The first call only queues the deletions and moves LastCleanTime forward, and the second
    // call runs them. The cases show the boundary: 120 minutes cleans and 119 does not, and a size
    // of 31 cleans and 30 does not.
    EXPECT_EQ(Work.QueuedStatements(), c.Deletes ? deletions : std::vector<std::string>{});
    EXPECT_EQ(Work.LastCleanTime > last, c.Deletes);
    Work.TimerMySQL_workTimer(false, c.AutoClean, c.DatabaseSize);
    const double left = c.Deletes ? 1 : 2;
    for (const char* table : {"pu_data", "control_log", "control_vector"})
        EXPECT_EQ(Value(std::string("select count(*) Rez from ") + table), left) << table;
    EXPECT_TRUE(SqlErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoCleanTest,
                         ::testing::Values(TCleanCase{true, 240, 120, true},
                                           TCleanCase{true, 60, 121, true},
                                           TCleanCase{true, 31, 600, true},
                                           TCleanCase{true, 240, 119, false},
                                           TCleanCase{false, 240, 600, false},
                                           TCleanCase{true, 30, 600, false}));

// Each case starts from "untouched", so even a null result shows that SelectValue overwrote the
// value. Selecting n from the empty table gives null.
TEST_F(SqlWorkTest, SelectCarriesEveryKindOfValueUnchanged)
{
    Connection.Connect();
    TWorkPump pump(Work, false);
    struct TCase {
        std::string Sql;
        TSqlValue Expected;
    } cases[] = {
        {"select count(*) Rez from q", TSqlValue(std::int64_t{0})},
        {"select 1.65e0 as Rez", TSqlValue(1.65)},
        {"select 'Новое \\'задание\\'' as Rez", TSqlValue(std::string("Новое 'задание'"))},
        {"select CAST('2013-12-10 14:03:07' AS DATETIME) Rez",
         TSqlValue(TSqlDateTime{EncodeDateTime({2013, 12, 10, 14, 3, 7, 0})})},
        {"select NULL as Rez", TSqlValue()},
        {"select n as Rez from q", TSqlValue()},
    };
    for (const auto& c : cases) {
        TSqlValue value = std::string("untouched");
        EXPECT_TRUE(Work.SelectValue(c.Sql, value)) << c.Sql;
        EXPECT_EQ(value, c.Expected) << c.Sql;
    }
    // A successful request leaves nothing pending and nothing in the log.
    EXPECT_EQ(Work.PendingSelects(), 0u);
    EXPECT_TRUE(TakeEvents().empty());
}

// Returns how long SelectValue took; `value` must survive a failed request.
std::uint32_t TimedSelect(TSqlWork& work, const std::string& sql, bool& ok, TSqlValue& value)
{
    const std::uint32_t start = platform::TickCount();
    ok = work.SelectValue(sql, value);
    // The subtraction is done in unsigned 32-bit arithmetic, so it still gives the elapsed time if
    // the tick counter wraps.
    return platform::TickCount() - start;
}

TEST_F(SqlWorkTest, FailingSelectGivesFalseAfterTheTimeOutAndFreesTheRequest)
{
    Connection.Connect();
    TWorkPump pump(Work, false);
    bool ok = true;
    TSqlValue value = 42.0;
    const std::uint32_t took = TimedSelect(Work, "select Rez from no_such_table", ok, value);
    EXPECT_FALSE(ok);
    // A failing select returns false only after the full SelectTimeoutMs, and less than a second
    // past it. The caller's value is unchanged and nothing is logged.
    EXPECT_GE(took, TSqlWork::SelectTimeoutMs);
    EXPECT_LT(took, TSqlWork::SelectTimeoutMs + 1000);
    EXPECT_EQ(value, TSqlValue(42.0));
    EXPECT_EQ(Work.PendingSelects(), 0u);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(SqlWorkTest, LateAnswerNeverReachesTheRequesterThatGaveUp)
{
    Connection.Connect();
    bool ok = true;
    TSqlValue value = std::string("mine");
    {
        TWorkPump pump(Work, false);
        TimedSelect(Work, "select 7 + sleep(7) as Rez", ok, value);
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, TSqlValue(std::string("mine")));
        // The timers keep running after the requester has given up, and the caller's value must
        // still be unchanged afterwards.
        platform::Sleep(2000);
    }
    EXPECT_EQ(value, TSqlValue(std::string("mine")));
    EXPECT_EQ(Work.PendingSelects(), 0u);

    TWorkPump pump(Work, false);
    // A new request after an abandoned one is answered normally.
    EXPECT_TRUE(Work.SelectValue("select 5 as Rez", value));
    EXPECT_EQ(value, TSqlValue(std::int64_t{5}));
}

TEST_F(SqlWorkTest, RequestAbandonedWhileQueuedIsDroppedUnserved)
{
    bool ok = true;
    TSqlValue value = 1.5;
    // With no pump running and no connection, the request times out and stays queued.
    TimedSelect(Work, "select sleep(3) as Rez", ok, value);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Work.PendingSelects(), 1u);

    Connection.Connect();
    const std::uint32_t start = platform::TickCount();
    Work.TimerMySQL_selectTimer(false);
    // Serving the abandoned request would take three seconds, so finishing in under two shows it
    // was dropped without being run.
    EXPECT_LT(platform::TickCount() - start, 2000u);
    EXPECT_EQ(Work.PendingSelects(), 0u);
    EXPECT_EQ(value, TSqlValue(1.5));
}

TEST_F(SqlWorkTest, ProducersOnSeveralThreadsWhileTheTimersRun)
{
    Connection.Connect();
    TWorkPump pump(Work);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // A full queue refuses the statement, so the producer retries every 5 ms.
                while (!Work.QueueSQL(Insert(t * 100 + i)))
                    platform::Sleep(5);
            }
        });
    for (auto& p : producers)
        p.join();
    TSqlValue count;
    // Up to 100 reads are made, stopping once the count reaches 100, to give the running ticks
    // time to drain what the producers queued.
    for (int i = 0; i < 100 && SqlValueAsDouble(count) < 100; ++i)
        ASSERT_TRUE(Work.SelectValue("select count(*) Rez from q", count));
    EXPECT_EQ(count, TSqlValue(std::int64_t{100}));
    // Grouping by n div 100 separates the producers. Each producer's 25 rows must be in the order
    // it queued them.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(Text("select group_concat(n order by id) Rez from q where n div 100 = " + std::to_string(t)),
                  Sequence(t * 100, t * 100 + 24));
}

TEST_F(SqlWorkTest, FlushRunsEverythingQueuedBeyondTheTickLimit)
{
    Connection.Connect();
    // 30 statements are more than one tick runs, yet FlushQueue runs them all in a single call.
    for (int n = 1; n <= 30; ++n)
        Work.QueueSQL(Insert(n));
    EXPECT_TRUE(Work.FlushQueue());
    EXPECT_EQ(Text("select group_concat(n order by id) Rez from q"), Sequence(1, 30));
}

TEST_F(SqlWorkTest, FlushAfterTheWorkConnectionWasClosed)
{
    Connection.Connect();
    Connection.Disconnect();
    Work.QueueSQL(Insert(1));
    Work.QueueSQL(Insert(2));
    EXPECT_TRUE(Work.FlushQueue());
    // After the flush the work connection is still reported as closed, yet both rows were stored.
    EXPECT_FALSE(Connection.Connected());
    EXPECT_EQ(Text("select group_concat(n order by id) Rez from q"), "1,2");
}

// The control thread's end flushes while the GUI thread may be inside a work
// tick: the flush waits for that tick and then runs what the tick left.
TEST_F(SqlWorkTest, FlushWaitsForAWorkTickInProgress)
{
    Connection.Connect();
    Work.QueueSQL("do sleep(0.4)");
    for (int n = 1; n <= TSqlWork::StatementsPerTick; ++n)
        Work.QueueSQL(Insert(n));
    std::thread gui([&] { Tick(); });
    // The tick is inside its first statement when the server runs it.
    EXPECT_TRUE(WaitUntil([&] {
        return Value("select count(*) Rez from information_schema.processlist where info = 'do sleep(0.4)'") == 1;
    }, 10000, 5));
    EXPECT_TRUE(Work.FlushQueue());
    gui.join();
    // The sleep takes one of the tick's slots, so the tick runs inserts 1 to StatementsPerTick−1
    // and the flush runs the last one. Each insert must appear once and in order.
    EXPECT_EQ(Text("select group_concat(n order by id) Rez from q"), Sequence(1, TSqlWork::StatementsPerTick));
}

TEST_F(SqlWorkTest, FlushGivesUpWithinItsBoundWhenNoServerAnswers)
{
    SetConnectionParam(Connection, "HostName", "127.0.0.1:1");
    Work.QueueSQL(Insert(1));
    const std::uint32_t start = platform::TickCount();
    EXPECT_FALSE(Work.FlushQueue());
    // With nothing listening on the port, the flush returns false within three seconds and keeps
    // the statement queued.
    EXPECT_LT(platform::TickCount() - start, 3000u);
    EXPECT_EQ(Work.QueueCount(), 1u);
}

}  // namespace
