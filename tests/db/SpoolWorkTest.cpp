// The work queue with its spool on the test server: rows that cannot reach
// the database are kept, and stored later exactly once.
#include "EventRing.h"
#include "SpoolFault.h"
#include "SpooledWork.h"
#include "TempFolder.h"
#include "TestDatabase.h"
#include "WaitUntil.h"
#include "WorkPump.h"

#include "db/Journal.h"
#include "db/RecordStatements.h"
#include "db/Spool.h"
#include "db/SqlWork.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const char* const LostLine = "Потеряна связь с MySQL сервером: ";
const char* const ReplayedLine = "Записи из буфера переданы в базу: ";

TKeptRow MinuteRow(const std::string& minute, double pls)
{
    const std::string sql =
        "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '" + minute + "' , " + FloatToSqlStr(pls) + ")";
    return {MinuteRowKind, minute, sql, sql};
}

TKeptRow JournalRow(TDateTime moment, int npp, const std::string& text)
{
    return {JournalRowKind, FormatDateTime("yyyy-mm-dd hh:nn:ss", moment),
            TJournal::JournalStatement(moment, npp, text, "СЛУЖБА ПРИЕМА"),
            TJournal::JournalReplay(moment, npp, text, "СЛУЖБА ПРИЕМА")};
}

class SpoolWorkTest : public ::testing::Test, protected TSpooledWork {
protected:
    SpoolWorkTest() : TSpooledWork("vireya_spool_work") {}

    void SetUp() override
    {
        Db.Configure(Connection);
        Db.AddColumns("pu_data", {"PLS"});
        Db.AddColumns("last_state", {"PLS"});
        Db.Admin().Execute("insert into last_state (RecMoment) values (NOW())");
        TakeEvents();
    }

    void Tick() { Work.TimerMySQL_workTimer(false, false, 240); }
    // Ticks until the queue and the spool are empty.
    bool Drain()
    {
        return WaitUntil(
            [&] {
                Tick();
                return Work.QueueCount() == 0 && Spool.Depth() == 0;
            },
            20000, 10);
    }
    double Value(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    std::vector<std::string> Texts(const std::string& sql)
    {
        std::vector<std::string> texts;
        for (const auto& row : Db.Admin().Query(sql).Rows)
            texts.push_back(IsNull(row[0]) ? "NULL" : std::get<std::string>(row[0]));
        return texts;
    }

    TTestDatabase Db;
    const TDateTime Moment = EncodeDateTime({2024, 3, 1, 12, 0, 5});
};

// Minute and journal rows that find no connection are kept at once; the
// state and other statements wait in the queue as before. A kept row
// replays as itself: a journal row whose first insert did reach the server
// is not doubled, a minute row replaces its minute.
TEST_F(SpoolWorkTest, RowsThatFindTheConnectionClosedAreKeptAndStoredOnceLater)
{
    EXPECT_TRUE(Work.QueueKept(JournalRow(Moment, 5, "first")));
    EXPECT_TRUE(Work.QueueKept(MinuteRow("2024-03-01 12:00:00", 1.5)));
    EXPECT_TRUE(Work.QueueKept(JournalRow(Moment, 6, "second")));
    EXPECT_TRUE(Work.QueueStateUpdate("UPDATE last_state SET RecMoment=Now(), `PLS`=7"));
    EXPECT_TRUE(Work.QueueSQL("insert into setup (ConstName, ConstVal) values ('X', 1)"));
    EXPECT_EQ(Spool.Depth(), 3);
    EXPECT_EQ(Work.QueueCount(), 2u);

    Db.Admin().Execute(JournalRow(Moment, 5, "first").Statement);
    Db.Admin().Execute("insert into pu_data (RecMoment, PLS) values ('2024-03-01 12:00:00', 99)");
    Connection.Connect();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Texts("select MessageText from control_log order by RecMoment, NPP"),
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Value("select PLS Rez from pu_data where RecMoment = '2024-03-01 12:00:00'"), 1.5);
    EXPECT_EQ(Value("select PLS Rez from last_state"), 7);
    EXPECT_EQ(Value("select count(*) Rez from setup where ConstName = 'X'"), 1);
    EXPECT_TRUE(TakeEvents().empty());
}

// A full queue refuses other statements, as before, but keeps the rows.
TEST_F(SpoolWorkTest, FullQueueKeepsTheRowsAndRefusesTheRest)
{
    Connection.Connect();
    for (int n = 0; n <= static_cast<int>(TSqlWork::QueueLimit); ++n)
        ASSERT_TRUE(Work.QueueSQL("do " + std::to_string(n)));
    EXPECT_FALSE(Work.QueueSQL("do 'refused'"));
    EXPECT_TRUE(Work.QueueKept(MinuteRow("2024-03-01 12:01:00", 2)));
    EXPECT_TRUE(Work.QueueKept(JournalRow(Moment, 1, "kept")));
    EXPECT_EQ(Spool.Depth(), 2);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 1);
    EXPECT_EQ(Value("select count(*) Rez from control_log"), 1);
}

// The connection breaks under a statement: its row and the rows waiting
// behind it are kept, told once as an outage and never as SQL errors; the
// other statements wait for the reconnection as before.
TEST_F(SpoolWorkTest, ConnectionLostUnderARowKeepsItAndTheRowsWaiting)
{
    Connection.Connect();
    const double id = SqlValueAsDouble(Connection.SelectValue("select connection_id() as Rez", "Rez"));
    TKeptRow slow = JournalRow(Moment, 1, "taken");
    slow.Statement = "insert into control_log (RecMoment, NPP, MessageText) select NOW(), 1, 'taken' from dual "
                     "where sleep(5) = 0";
    Work.QueueKept(slow);
    Work.QueueKept(MinuteRow("2024-03-01 12:02:00", 3));
    Work.QueueSQL("insert into setup (ConstName, ConstVal) values ('Y', 1)");
    Work.QueueKept(JournalRow(Moment, 2, "waiting"));
    TickKillingConnection(Work, Db, id);
    EXPECT_FALSE(Connection.Connected());
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(LostLine, 0), 0u) << events[0];
    EXPECT_EQ(Spool.Depth(), 3);
    EXPECT_EQ(Work.QueuedStatements(),
              std::vector<std::string>{"insert into setup (ConstName, ConstVal) values ('Y', 1)"});

    Connection.Connect();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Texts("select MessageText from control_log order by NPP"),
              (std::vector<std::string>{"taken", "waiting"}));
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 1);
    EXPECT_EQ(Value("select count(*) Rez from setup where ConstName = 'Y'"), 1);
}

// Another client holds the table: the statement waits no longer than the
// connection's time-out, counts as a lost connection, and its row is kept.
TEST_F(SpoolWorkTest, StatementOnALockedTableTimesOutAndItsRowIsKept)
{
    Connection.SetTimeouts(5, 2);
    Connection.Connect();
    TSqlConnection locker;
    Db.Configure(locker);
    locker.Connect();
    locker.Execute("LOCK TABLES pu_data WRITE");
    Work.QueueKept(MinuteRow("2024-03-01 12:03:00", 4));
    const auto start = std::chrono::steady_clock::now();
    Tick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(Connection.Connected());
    EXPECT_EQ(Spool.Depth(), 1);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(LostLine, 0), 0u) << events[0];

    locker.Execute("UNLOCK TABLES");
    Connection.Connect();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Value("select PLS Rez from pu_data where RecMoment = '2024-03-01 12:03:00'"), 4);
}

// The server refuses the statement itself: it would fail again, so it is
// logged and dropped, also when found in the spool; the rows behind it go on.
TEST_F(SpoolWorkTest, RefusedRowsAreLoggedAndNotKept)
{
    TKeptRow bad = MinuteRow("2024-03-01 12:05:00", 6);
    bad.Statement = bad.Replay = "REPLACE into pu_data (RecMoment , `NOCOL`) VALUES( '2024-03-01 12:05:00' , 6)";
    Work.QueueKept(bad);
    Work.QueueKept(MinuteRow("2024-03-01 12:06:00", 7));
    EXPECT_EQ(Spool.Depth(), 2);
    Connection.Connect();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeEvents("*** SQL error: "), std::vector<std::string>{"*** SQL error: " + SqlQuote(bad.Statement)});
    EXPECT_EQ(Value("select PLS Rez from pu_data"), 7);

    bad.RecMoment = "2024-03-01 12:07:00";
    Work.QueueKept(bad);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(TakeEvents("*** SQL error: "), std::vector<std::string>{"*** SQL error: " + SqlQuote(bad.Statement)});
}

// A long spool goes a bounded share per tick, and rows made meanwhile are
// stored at once, not behind it; a row of a minute stored anew is no longer
// replayed over the newer one.
TEST_F(SpoolWorkTest, NewRowsAreNotHeldBehindTheReplay)
{
    for (int m = 0; m < 300; ++m) {
        char minute[32];
        std::snprintf(minute, sizeof minute, "2024-03-01 %02d:%02d:00", m / 60, m % 60);
        Work.QueueKept(MinuteRow(minute, m));
    }
    Connection.Connect();
    Work.QueueKept(JournalRow(Moment, 1, "new"));
    Work.QueueKept(MinuteRow("2024-03-01 04:59:00", 1000));
    Tick();
    EXPECT_EQ(Texts("select MessageText from control_log"), std::vector<std::string>{"new"});
    EXPECT_GE(Spool.Depth(), 299 - static_cast<std::int64_t>(TSqlWork::ReplayRowsPerTick));
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 300 - Spool.Depth());
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 300);
    EXPECT_EQ(Value("select PLS Rez from pu_data where RecMoment = '2024-03-01 04:59:00'"), 1000);
}

// Rows the exit flush cannot write, with no server to take them, wait in the
// spool for the next run.
TEST_F(SpoolWorkTest, FlushLeavesWhatItCannotWriteInTheSpool)
{
    Connection.Connect();
    Work.QueueKept(JournalRow(Moment, 1, "at exit"));
    Work.QueueSQL("do 1");
    SetConnectionParam(Connection, "HostName", "127.0.0.1:1");
    Connection.Disconnect();
    EXPECT_FALSE(Work.FlushQueue());
    EXPECT_EQ(Spool.Depth(), 1);
    EXPECT_EQ(Work.QueuedStatements(), std::vector<std::string>{"do 1"});
}

// A run whose work connection never opened kept its journal rows in the
// spool: the exit flush stores them through a connection of its own, and
// leaves the minute rows to the replay of a later run.
TEST_F(SpoolWorkTest, ExitFlushStoresTheJournalRowsKeptWhileNeverConnected)
{
    Work.QueueKept(JournalRow(Moment, 1, "loaded"));
    Work.QueueKept(MinuteRow("2024-03-01 12:00:00", 1.5));
    Work.QueueKept(JournalRow(Moment + 1.0 / 86400, 2, "leaving"));
    ASSERT_EQ(Spool.Depth(), 3);
    EXPECT_TRUE(Work.FlushQueue());
    EXPECT_EQ(Texts("select MessageText from control_log order by RecMoment, NPP"),
              (std::vector<std::string>{"loaded", "leaving"}));
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 0);
    EXPECT_EQ(Spool.Depth(), 1);
}

// Another client holds the journal table: the exit flush gives up within
// about its own time and the rows stay kept (the lock alone would hold a
// statement for as long as it lasts).
TEST_F(SpoolWorkTest, ExitFlushOnALockedJournalGivesUpAndKeepsTheRows)
{
    TSqlConnection locker;
    Db.Configure(locker);
    locker.Connect();
    locker.Execute("LOCK TABLES control_log WRITE");
    Work.QueueKept(JournalRow(Moment, 1, "leaving"));
    const auto start = std::chrono::steady_clock::now();
    Work.FlushQueue();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(Spool.Depth(), 1);
}

// Journal rows from several threads while the connection is cut twice under
// the running timers: each row reaches control_log exactly once.
TEST_F(SpoolWorkTest, RowsFromSeveralThreadsAcrossCutsAreStoredOnce)
{
    Connection.Connect();
    TJournal journal(Work);
    {
        TWorkPump pump(Work);
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < 40; ++i) {
                    journal.WriteJournal("row " + std::to_string(t * 100 + i), "");
                    platform::Sleep(40);
                }
            });
        for (int cut = 0; cut < 2; ++cut) {
            platform::Sleep(300);
            Db.Admin().Execute("KILL " + FloatToSqlStr(SqlValueAsDouble(Db.Admin().SelectValue(
                                             "select max(id) Rez from information_schema.processlist where db='" +
                                                 Db.Name() + "' and id <> connection_id()",
                                             "Rez"))));
            EXPECT_TRUE(WaitUntil([&] { return !Connection.Connected(); }, 5000));
            platform::Sleep(200);
            Connection.Connect();
        }
        for (auto& p : producers)
            p.join();
        EXPECT_TRUE(WaitUntil([&] { return Work.QueueCount() == 0 && Spool.Depth() == 0; }, 20000));
    }
    EXPECT_EQ(Value("select count(*) Rez from control_log"), 160);
    EXPECT_EQ(Value("select count(distinct MessageText) Rez from control_log"), 160);
    EXPECT_GT(Spool.TakeKeptCount(), 0) << "the cuts sent rows through the spool";
}

class UnwritableSpoolWorkTest : public SpoolWorkTest, public ::testing::WithParamInterface<TSpoolFaultKind> {
protected:
    // A spool an earlier run left with one journal row, made unwritable
    // before this run opens it.
    std::unique_ptr<TSpoolFault> LeaveARowAndBreak()
    {
        TSpool(Spool.File()).Keep({JournalRow(Moment - 1, 1, "earlier")});
        auto fault = GetParam().Apply(Spool.File());
        TakeEvents();
        Work.OpenSpool();
        return fault;
    }
};

// Neither the server nor the spool's file takes rows: they wait in memory,
// reach the server when it is back, and are counted as they are; the file's
// failure is told once.
TEST_P(UnwritableSpoolWorkTest, RowsOfAnOutageReachTheServerThoughTheFileRefusedThem)
{
    auto fault = LeaveARowAndBreak();
    Work.ConnectionLost("Can't connect to server");
    for (int m = 0; m < 3; ++m) {
        Work.QueueKept(MinuteRow("2024-03-01 12:1" + std::to_string(m) + ":00", m));
        Work.QueueKept(JournalRow(Moment + m / 1440.0, 10 + m, "during " + std::to_string(m)));
        Tick();
    }
    EXPECT_EQ(TakeEvents("*** Ошибка буфера").size(), 1u);
    EXPECT_EQ(Spool.Held(), 6);

    Connection.Connect();
    Work.ConnectionMade();
    ASSERT_TRUE(Drain());
    const auto events = TakeEvents();
    EXPECT_EQ(Starting(events, "Связь с MySQL"),
              std::vector<std::string>{"Связь с MySQL сервером восстановлена. Сохранено записей в буфере: 6."});
    const auto replayed = GetParam().Readable ? "7." : "6.";
    EXPECT_EQ(Starting(events, ReplayedLine), std::vector<std::string>{ReplayedLine + std::string(replayed)});
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 3);
    EXPECT_EQ(Value("select count(*) Rez from control_log where MessageText like 'during %'"), 3);

    // The file takes writes again: what it should forget leaves it, and a
    // row it could not even be read for is stored now.
    fault.reset();
    ASSERT_TRUE(WaitUntil(
        [&] {
            Tick();
            return Value("select count(*) Rez from control_log where MessageText = 'earlier'") == 1 &&
                   Spool.Depth() == 0 && TSpool(Spool.File()).Oldest(10).empty();
        },
        20000));
    EXPECT_EQ(TakeEvents("Буфер записей"),
              std::vector<std::string>{"Буфер записей spool.db снова принимает записи; перенесено из памяти: 0."});
}

// Rows replayed from a file that cannot delete them are sent once, counted
// once, and not again while the file stays as it is.
class ReadableUnwritableSpoolWorkTest : public UnwritableSpoolWorkTest {};

TEST_P(ReadableUnwritableSpoolWorkTest, RowsReplayedFromAFileThatCannotDeleteThemAreSentOnce)
{
    TSpool(Spool.File()).Keep({MinuteRow("2024-03-01 11:00:00", 1)});
    auto fault = LeaveARowAndBreak();
    Connection.Connect();
    ASSERT_TRUE(Drain());
    Db.Admin().Execute("update pu_data set PLS = 99");
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_EQ(Value("select PLS Rez from pu_data"), 99) << "the row was sent again";
    const auto events = TakeEvents();
    EXPECT_EQ(Starting(events, ReplayedLine), std::vector<std::string>{ReplayedLine + std::string("2.")});
    EXPECT_EQ(Starting(events, "*** Ошибка буфера").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSpoolWorkTest, ::testing::ValuesIn(SpoolFaultKinds()), SpoolFaultName);
INSTANTIATE_TEST_SUITE_P(Faults, ReadableUnwritableSpoolWorkTest, ::testing::ValuesIn(ReadableSpoolFaults()),
                         SpoolFaultName);

}  // namespace
