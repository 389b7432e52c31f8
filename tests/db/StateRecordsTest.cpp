/*
 * Tests the state records against a real test database. UpdateStateRecord writes instant values
 * into last_state, and Update_PAF_record writes average values into a per-minute row of pu_data.
 * Each test's fixture connects, adds the columns PLS, RAB, _PLSZ and AR1 to both tables, registers
 * three signals and drains earlier events. Statements go through the work queue, so a test either
 * runs a TWorkPump and waits for the queue to empty, or ticks the queue by hand with RunQueue. At
 * the end TakeEvents shows what was reported.
 */
#include "TestDatabase.h"
#include "EventRing.h"
#include "WaitUntil.h"
#include "WorkPump.h"

#include "db/Journal.h"
#include "db/SqlText.h"
#include "db/StateRecords.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "platform/Clock.h"
#include "signals/SignalModel.h"

#include <gtest/gtest.h>

namespace {

class StateRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Configure(Connection);
        Connection.Connect();
        // AR1 gets a column but never a signal, so the tests can check that an unsignalled column
        // is left null.
        Db.AddColumns("pu_data", {"PLS", "RAB", "_PLSZ", "AR1"});
        Db.AddColumns("last_state", {"PLS", "RAB", "_PLSZ", "AR1"});
        AddSignal("PLS", "READ", 1.25, 1.5);
        AddSignal("RAB", "READ", 1, 0.5);
        // A WRITE signal: the queued UPDATE of last_state names only PLS and RAB, yet pu_data
        // still receives _PLSZ's average of 1.65.
        AddSignal("_PLSZ", "WRITE", 1.6, 1.65);
        // Drops the events of setup, so each test's TakeEvents holds only what the test itself
        // caused.
        TakeEvents();
    }

    void AddSignal(const std::string& name, const std::string& direction, double inst, double avg)
    {
        TSignalSet s;
        s.SignalName = name;
        s.Direction = direction;
        Model.SignalSet.push_back(s);
        Model.SignalNames.push_back(name);
        // The index is shared by SignalSet, SignalNames, InstValues and AvgValues, so Set(0, …)
        // later always means PLS, the first signal added.
        const int i = Model.SignalCount++;
        Model.InstValues.Set(i, inst);
        Model.AvgValues.Set(i, avg);
    }
    void WaitUntilExecuted()
    {
        // An empty queue means every queued statement has been taken; the test fails if that does
        // not happen within the 10000 limit.
        ASSERT_TRUE(WaitUntil([&] { return Work.QueueCount() == 0; }, 10000));
    }
    // Reads the column aliased Rez, which is why every query below names its result Rez.
    double Value(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    void SameMinuteAhead()
    {
        // pu_data keeps one row per minute, so two cycles must fall in the same minute. For
        // example, at second 58 this sleeps in steps of 500 until the next minute begins.
        while (DecodeDateTime(Now()).Second >= 57)
            platform::Sleep(500);
    }

    TTestDatabase Db;
    TSqlConnection Connection;
    // Declared after Connection and before Records, so each member is built after the one it is
    // given.
    TSqlWork Work{Connection};
    TServerClock Clock;
    TStateRecords Records{Work, Clock};
    TSignalModel Model;
};

// The parameter is the number of stale rows in last_state before the first cycle: 0, 1 or 3.
class StateRowTest : public StateRecordsTest, public ::testing::WithParamInterface<int> {};

TEST_P(StateRowTest, FirstCycleLeavesExactlyOneUpdatedRow)
{
    // Stale rows carry PLS 9, so a surviving stale row would show up in the PLS check below.
    for (int i = 0; i < GetParam(); ++i)
        Db.Admin().Execute("insert into last_state (RecMoment, PLS) values ('2001-01-01 00:00:00', 9)");
    TWorkPump pump(Work);
    EXPECT_TRUE(Records.UpdateStateRecord(Model));
    // Set once the row count has been read and the table holds its row.
    EXPECT_TRUE(Records.StateRowReady);
    WaitUntilExecuted();
    EXPECT_EQ(Value("select count(*) Rez from last_state"), 1);
    EXPECT_EQ(Value("select PLS Rez from last_state"), 1.25);
    EXPECT_EQ(Value("select RAB Rez from last_state"), 1);
    EXPECT_EQ(Value("select count(*) Rez from last_state where _PLSZ is null and AR1 is null"), 1);
    EXPECT_EQ(Value("select count(*) Rez from last_state where RecMoment > NOW() - INTERVAL 1 MINUTE"), 1);

    // The check is made once: a row added later is updated along, not removed.
    Db.Admin().Execute("insert into last_state (RecMoment) values (NOW())");
    Model.InstValues.Set(0, 2.5);
    EXPECT_TRUE(Records.UpdateStateRecord(Model));
    WaitUntilExecuted();
    EXPECT_EQ(Value("select count(*) Rez from last_state where PLS = 2.5"), 2);
    EXPECT_TRUE(TakeEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(RowsBefore, StateRowTest, ::testing::Values(0, 1, 3));

// A row count that could not be read (no connection yet) is asked again at
// the next cycle, so an empty last_state gets its row once the server
// answers; the UPDATE that waited gives way to the newer one, behind the row.
TEST_F(StateRecordsTest, UnansweredRowCountIsAskedAgainUntilItIsRead)
{
    // With no connection the row count cannot be read.
    Connection.Disconnect();
    EXPECT_TRUE(Records.UpdateStateRecord(Model));
    EXPECT_FALSE(Records.StateRowReady);
    // No insert is queued, because the row count is unknown; only the instant values of the READ
    // signals appear.
    EXPECT_EQ(Work.QueuedStatements(),
              std::vector<std::string>{"UPDATE last_state SET RecMoment=Now(), `PLS`=1.25, `RAB`=1"});

    Connection.Connect();
    // Only the select timer runs, so the queue stays as built and can be inspected before RunQueue
    // drains it.
    TWorkPump pump(Work, false);
    Model.InstValues.Set(0, 2.5);
    EXPECT_TRUE(Records.UpdateStateRecord(Model));
    EXPECT_TRUE(Records.StateRowReady);
    // The insert comes first and the earlier UPDATE with PLS 1.25 is gone, replaced by the one
    // with 2.5.
    EXPECT_EQ(Work.QueuedStatements(),
              (std::vector<std::string>{"insert into last_state (RecMoment) VALUES( Now() )",
                                        "UPDATE last_state SET RecMoment=Now(), `PLS`=2.5, `RAB`=1"}));
    RunQueue(Work);
    EXPECT_EQ(Value("select count(*) Rez from last_state"), 1);
    EXPECT_EQ(Value("select PLS Rez from last_state"), 2.5);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(StateRecordsTest, TwoCyclesOfOneMinuteKeepTheSecondValues)
{
    TWorkPump pump(Work);
    SameMinuteAhead();
    EXPECT_TRUE(Records.Update_PAF_record(Model));
    Model.AvgValues.Set(0, 1.75);
    // The second call falls in the same minute, so it replaces the first row: one row, holding PLS
    // 1.75.
    EXPECT_TRUE(Records.Update_PAF_record(Model));
    WaitUntilExecuted();
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 1);
    EXPECT_EQ(Value("select PLS Rez from pu_data"), 1.75);
    EXPECT_EQ(Value("select _PLSZ Rez from pu_data"), 1.65);
    // RecMoment is cut to the start of its minute.
    EXPECT_EQ(Value("select count(*) Rez from pu_data where second(RecMoment) = 0 and "
                    "RecMoment > NOW() - INTERVAL 2 MINUTE"), 1);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(StateRecordsTest, SignalWithoutItsHistoryColumnFailsEveryMinuteRowOnly)
{
    // NOCOL exists only in last_state, so REPLACE into pu_data fails while the UPDATE succeeds.
    Db.Admin().Execute("ALTER TABLE last_state ADD NOCOL DOUBLE");
    AddSignal("NOCOL", "READ", 4, 4);
    TWorkPump pump(Work);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        Model.InstValues.Set(0, cycle);
        EXPECT_TRUE(Records.UpdateStateRecord(Model));
        EXPECT_TRUE(Records.Update_PAF_record(Model));
        WaitUntilExecuted();
    }
    // Told once with the server's reason, not with every row.
    const auto events = TakeEvents();
    // Two cycles give two events, so the failing row is not reported a second time.
    ASSERT_EQ(events.size(), 2u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "Сервер MySQL отказал: 1054 Unknown column 'NOCOL' in 'INSERT INTO'.");
    EXPECT_EQ(events[1].rfind("*** SQL error: 'REPLACE into pu_data (RecMoment , `PLS`, `RAB`, `_PLSZ`, `NOCOL`) VALUES( \\'", 0), 0u)
        << events[1];
    // No minute row is kept, yet last_state holds cycle 2's PLS and NOCOL's instant value.
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 0);
    EXPECT_EQ(Value("select PLS Rez from last_state"), 2);
    EXPECT_EQ(Value("select NOCOL Rez from last_state"), 4);
}

// Names are identifiers, never statement text: each hostile name below would
// rewrite a statement built from bare names (an UPDATE that changes nothing,
// a REPLACE that copies another table, a reserved word, a space, a quote).
TEST_F(StateRecordsTest, HostileSignalNamesAreStoredAsColumnsAndChangeNothingElse)
{
    const std::vector<std::string> hostile = {"PLS=0 WHERE 0#", "A)SELECT 1,2,3,4#", "select",
                                              "two words", "back`tick", "it's"};
    Db.AddColumns("pu_data", hostile);
    Db.AddColumns("last_state", hostile);
    Db.Admin().Execute("insert into control_log (RecMoment, NPP, MessageText) values (NOW(), 1, 'kept')");
    for (std::size_t i = 0; i < hostile.size(); ++i)
        AddSignal(hostile[i], "READ", 10.0 + static_cast<double>(i), 20.0 + static_cast<double>(i));
    TWorkPump pump(Work);
    SameMinuteAhead();
    EXPECT_TRUE(Records.UpdateStateRecord(Model));
    EXPECT_TRUE(Records.Update_PAF_record(Model));
    WaitUntilExecuted();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(Value("select PLS Rez from last_state"), 1.25);
    EXPECT_EQ(Value("select RAB Rez from pu_data"), 0.5);
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i]);
        // Read back through SqlIdent, the same quoting that turns a name into an identifier.
        EXPECT_EQ(Value("select " + SqlIdent(hostile[i]) + " Rez from last_state"), 10.0 + static_cast<double>(i));
        EXPECT_EQ(Value("select " + SqlIdent(hostile[i]) + " Rez from pu_data"), 20.0 + static_cast<double>(i));
    }
    EXPECT_EQ(Value("select count(*) Rez from last_state"), 1);
    EXPECT_EQ(Value("select count(*) Rez from pu_data"), 1);
    EXPECT_EQ(Value("select count(*) Rez from control_log where MessageText = 'kept'"), 1);
}

}  // namespace

// A full queue without a spool loses the row: the caller hears false, and the
// loss is told at error level once until a row is kept again.
TEST_F(StateRecordsTest, ALostMinuteRowIsReportedOncePerRunOfLosses)
{
    // Fills the queue until QueueSQL refuses, so nothing more can be queued.
    while (Work.QueueSQL("select 1"))
        ;
    const std::uint64_t errors = EventsAdded(TEventLevel::Error);
    EXPECT_FALSE(Records.Update_PAF_record(Model));
    EXPECT_FALSE(Records.Update_PAF_record(Model));
    // Two lost rows in a row raise the error count by one.
    EXPECT_EQ(EventsAdded(TEventLevel::Error), errors + 1);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("*** Минутная запись pu_data потеряна: ", 0), 0u) << events[0];

    // And the journal, whose rows are few, tells each one it loses.
    TJournal journal(Work);
    // Refused from the same full queue, and reported on each loss.
    EXPECT_FALSE(journal.WriteJournal("lost", ""));
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"*** Запись журнала потеряна: lost ***"});
}

