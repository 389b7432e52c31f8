// The setpoint task on a fresh database: rows of control_vector taken by
// ReadSetpoint on a control-like thread, and the "Установить" operation.
#include "EngineFixture.h"

#include "CommaLocale.h"
#include "WaitUntil.h"
#include "db/ServerClock.h"
#include "eventlog/Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

constexpr double Second = 1.0 / 86400;
const char* const BadNumber = "Правильно вводите числа.";

class SetpointTest : public ::testing::Test, public TEngineFixture {
protected:
    SetpointTest() : TEngineFixture(false)
    {
        ConnectWork();
        Parts.Config.MaxWriteCount = 3;
    }

    bool ReadSetpoint()
    {
        bool result = false;
        RunAsControlThread([&] { result = Parts.Setpoint.ReadSetpoint(); });
        return result;
    }
    void InsertTask(TDateTime moment, const char* user, const char* value)
    {
        Db.Admin().Execute("insert into control_vector values ('" + FormatDateTime("yyyy-mm-dd hh:nn:ss", moment) +
                           "', '" + user + "', " + value + ")");
    }
    // Serves the work timer until the journal holds `rows` rows.
    std::vector<std::string> Journal(std::size_t rows)
    {
        RunEventsUntil([&] { return JournalRows().size() >= rows; });
        return JournalRows();
    }
    void ExpectArmed(bool armed, int passes, double setpoint)
    {
        EXPECT_EQ(Parts.Bus.SetpointWrite.SetpointPending.load(), armed);
        EXPECT_EQ(Parts.Bus.SetpointWrite.WritePassesLeft.load(), passes);
        EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), setpoint);
    }

    // Rows count once the server's clock has reached them: the tests' rows lie
    // in the past.
    const TDateTime start = EncodeDateTime({2021, 5, 6, 7, 8, 9, 0});
};

TEST_F(SetpointTest, OnlyARowLaterThanControlTimeIsTaken)
{
    Parts.Setpoint.ControlTime = start;
    // An empty table yields 2007-01-01 01:01:01, never later.
    EXPECT_TRUE(ReadSetpoint());
    InsertTask(start, "op1", "1.25");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_EQ(Parts.Setpoint.ControlTime.load(), start);
    ExpectArmed(false, 0, 0);

    InsertTask(start + Second, "op2", "1.75");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_DOUBLE_EQ(Parts.Setpoint.ControlTime.load(), start + Second);
    ExpectArmed(true, 3, 1.75);
    EXPECT_THAT(Journal(1), ElementsAre("Новое задание: Плотность=" + FloatToText(1.75) + " | op2"));
}

// A null setpoint is journaled alone and passed over; the task in force stays.
TEST_F(SetpointTest, NullSetpointIsJournaledAndPassedOver)
{
    Parts.Setpoint.ControlTime = start;
    Parts.Signals.SetpointPLSZ = 1.5;
    InsertTask(start + 2 * Second, "op3", "NULL");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_DOUBLE_EQ(Parts.Setpoint.ControlTime.load(), start + 2 * Second);
    ExpectArmed(false, 0, 1.5);
    EXPECT_THAT(Journal(1), ElementsAre("Новое задание: | op3"));
    // Taken once only: the next cycle queues nothing.
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
}

TEST_F(SetpointTest, FailedQueryLeavesControlTimeForTheNextCycle)
{
    Parts.Setpoint.ControlTime = start;
    Db.Admin().Execute("drop table control_vector");
    EXPECT_FALSE(ReadSetpoint());
    EXPECT_EQ(Parts.Setpoint.ControlTime.load(), start);
    ExpectArmed(false, 0, 0);
}

TEST_F(SetpointTest, TextThatIsNotANumberStoresNothing)
{
    Parts.Signals.SetpointPLSZ = 2;
    for (const char* text : {"", " ", "abc", "1.5.5", "1,5", "2x", "inf", "nan", "1e39", "-4e38"}) {
        EXPECT_EQ(Parts.Setpoint.SetNewSetpoint(Parts.Storage.SQLConnectionUser, text), BadNumber) << text;
        EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 2) << text;
    }
    EXPECT_EQ(Number("select count(*) Rez from control_vector"), 0);
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
}

// A refused insert leaves the setpoint in force: nothing may reach the
// controllers that no row and no journal entry records.
TEST_F(SetpointTest, RefusedInsertKeepsTheSetpointInForce)
{
    Parts.Signals.SetpointPLSZ = 2;
    Db.Admin().Execute("drop table control_vector");
    EXPECT_THROW(Parts.Setpoint.SetNewSetpoint(Parts.Storage.SQLConnectionUser, "1.5"), ESqlError);
    EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 2);
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
}

// A setpoint must be a finite single-precision number, as the window asks of
// the operator: any other row is journaled and logged as refused, with the
// value as it was given, and the next row is taken as usual.
TEST_F(SetpointTest, RowThatIsNoSinglePrecisionNumberIsRefusedAndTheNextTaken)
{
    struct Case {
        const char* column;  // the column's type in this installation
        const char* value;
        const char* given;
        bool taken;
    };
    const Case cases[] = {
        {"double", "1e300", "1E300", false},
        {"double", "-1e300", "-1E300", false},
        {"double", "3.5e38", "3.5E38", false},
        {"double", "3.4e38", "3.4E38", true},
        {"varchar(40)", "'NaN'", "NaN", false},
        {"varchar(40)", "'inf'", "inf", false},
        {"varchar(40)", "'1e400'", "1e400", false},
        {"varchar(40)", "'abc'", "abc", false},
        {"varchar(40)", "''", "", false},
        {"varchar(40)", "'1.25'", "1.25", true},
    };
    Parts.Setpoint.ControlTime = start;
    Parts.Signals.SetpointPLSZ = 1.5;
    TDateTime moment = start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Db.Admin().Execute(std::string("alter table control_vector modify _PLSZ ") + c.column);
        moment += Second;
        InsertTask(moment, "op4", c.value);
        const double before = Parts.Signals.SetpointPLSZ;
        EXPECT_TRUE(ReadSetpoint());
        EXPECT_DOUBLE_EQ(Parts.Setpoint.ControlTime.load(), moment);
        const std::string refused = std::string("Задание отклонено: Плотность=") + c.given +
                                    " не является числом одинарной точности";
        if (c.taken) {
            ExpectArmed(true, 3, std::stod(c.given));
            EXPECT_TRUE(TakeEvents().empty());
            EXPECT_EQ(Journal(JournalRows().size() + 1).back(),
                      "Новое задание: Плотность=" + std::string(c.given) + " | op4");
        } else {
            ExpectArmed(false, 0, before);
            EXPECT_THAT(TakeEvents(), ElementsAre(refused + " (op4)"));
            EXPECT_EQ(Journal(JournalRows().size() + 1).back(), refused + " | op4");
        }
        Parts.Bus.SetpointWrite.SetpointPending = false;
        Parts.Bus.SetpointWrite.WritePassesLeft = 0;
    }
}

// A row dated ahead of the server's clock (a client whose clock runs fast)
// holds back no later row; it is taken once the server's time has come to it.
TEST_F(SetpointTest, RowDatedAheadOfTheServerDoesNotHoldBackTheOthers)
{
    Parts.Setpoint.ControlTime = Now() - 60 * Second;
    auto insert = [&](const char* moment, const char* user, const char* value) {
        Db.Admin().Execute(std::string("insert into control_vector values (") + moment + ", '" + user + "', " +
                           value + ")");
    };
    insert("now() + interval 1 hour", "skewed", "9.5");
    insert("now() + interval 2 second", "soon", "1.7");
    insert("now()", "op6", "1.6");
    EXPECT_TRUE(ReadSetpoint());
    ExpectArmed(true, 3, 1.6);
    EXPECT_TRUE(WaitUntil(
        [&] {
            ReadSetpoint();
            return Parts.Signals.SetpointPLSZ == 1.7;
        },
        5000, 200));
    // A second later than the row just taken, which a row of this second would tie.
    Db.Admin().Execute("delete from control_vector where UserName = 'skewed'");
    insert("now() + interval 1 second", "op7", "1.8");
    EXPECT_TRUE(WaitUntil(
        [&] {
            ReadSetpoint();
            return Parts.Signals.SetpointPLSZ == 1.8;
        },
        5000, 200));
    EXPECT_THAT(Journal(3), ElementsAre("Новое задание: Плотность=1.6 | op6", "Новое задание: Плотность=1.7 | soon",
                                        "Новое задание: Плотность=1.8 | op7"));
}

// A host clock five minutes fast or slow, the server keeping time: the task's
// time starts at the program's start in the server's time, so a row the
// server dates after the start is taken, and one it dates before is not.
TEST_F(SetpointTest, HostClockSkewNeitherHoldsBackNorTakesAnOldRow)
{
    struct Case {
        double skewMinutes;
        const char* moment;  // the row's, in the server's time
        bool taken;
    };
    const Case cases[] = {
        {5, "now() + interval 1 second", true},
        {-5, "now() + interval 1 second", true},
        {-5, "now() - interval 1 minute", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skewMinutes) + " min, " + c.moment);
        Db.Admin().Execute("delete from control_vector");
        const double skew = c.skewMinutes * 60 * Second;
        TServerClock::TSource host = TServerClock::HostSource();
        host.Wall = [skew] { return Now() + skew; };
        TServerClock clock(host);
        TSetpointTask task(Parts.Storage.SqlWork, Parts.Storage.Journal, Parts.Signals, Parts.Bus,
                           Parts.Config.MaxWriteCount, clock);
        Parts.Signals.SetpointPLSZ = 0;
        Db.Admin().Execute(std::string("insert into control_vector values (") + c.moment + ", 'op8', 1.9)");
        bool placed = false;
        RunAsControlThread([&] { placed = task.PlaceStart(); });
        ASSERT_TRUE(placed);
        EXPECT_NEAR(task.ControlTime.load(), Number("select TIMESTAMPDIFF(MICROSECOND, '1899-12-30', NOW(6)) / 86400e6 Rez"),
                    3 * Second);
        const auto take = [&] {
            RunAsControlThread([&] { task.ReadSetpoint(); });
            return Parts.Signals.SetpointPLSZ == 1.9;
        };
        // A row dated a second ahead is taken once the server's time has come.
        if (c.taken)
            EXPECT_TRUE(WaitUntil(take, 5000, 200));
        else
            EXPECT_FALSE(take());
    }
}

class SetpointWithComma : public CommaLocale, public TEngineFixture {
protected:
    SetpointWithComma() : TEngineFixture(false) { ConnectWork(); }
};

// The operator types with the comma; the row carries the point and the
// account, the journal the comma. The row is then taken like any other.
TEST_F(SetpointWithComma, NewSetpointIsInsertedAsTheUserAndTakenByTheNextCycle)
{
    Parts.Setpoint.ControlTime = Now() - 5 * Second;
    EXPECT_EQ(Parts.Setpoint.SetNewSetpoint(Parts.Storage.SQLConnectionUser, "1,5"), "");
    EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 1.5);
    EXPECT_FALSE(Parts.Bus.SetpointWrite.SetpointPending);
    const std::string user = Texts("select user()").at(0);
    EXPECT_THAT(Texts("select concat_ws(' ', UserName, _PLSZ, RecMoment > now() - interval 5 second) "
                      "from control_vector"),
                ElementsAre(user + " 1.5 1"));
    RunEventsUntil([&] { return JournalRows().size() >= 1; });
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow("Новое задание: Плотность=1,5")));

    Parts.Signals.SetpointPLSZ = 0;
    bool taken = false;
    RunAsControlThread([&] { taken = Parts.Setpoint.ReadSetpoint(); });
    EXPECT_TRUE(taken);
    EXPECT_TRUE(Parts.Bus.SetpointWrite.SetpointPending);
    EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 1.5);
    RunEventsUntil([&] { return JournalRows().size() >= 2; });
    EXPECT_EQ(JournalRows().at(1), "Новое задание: Плотность=1,5 | " + user);
}

}  // namespace
