// The setpoint task on a fresh database: rows of control_vector taken by
// ReadSetpoint on a control-like thread, and the "Установить" operation.
#include "EngineFixture.h"

#include "CommaLocale.h"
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
        Service.Config.MaxWriteCount = 3;
    }

    bool ReadSetpoint()
    {
        bool result = false;
        RunAsControlThread([&] { result = Service.Setpoint.ReadSetpoint(); });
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
        EXPECT_EQ(Service.Bus.SetpointWrite.SetpointPending.load(), armed);
        EXPECT_EQ(Service.Bus.SetpointWrite.WritePassesLeft.load(), passes);
        EXPECT_EQ(Service.Signals.SetpointPLSZ.load(), setpoint);
    }

    const TDateTime start = EncodeDateTime({2031, 5, 6, 7, 8, 9, 0});
};

TEST_F(SetpointTest, OnlyARowLaterThanControlTimeIsTaken)
{
    Service.Setpoint.ControlTime = start;
    // An empty table yields 2007-01-01 01:01:01, never later.
    EXPECT_TRUE(ReadSetpoint());
    InsertTask(start, "op1", "1.25");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_EQ(Service.Setpoint.ControlTime.load(), start);
    ExpectArmed(false, 0, 0);

    InsertTask(start + Second, "op2", "1.75");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_DOUBLE_EQ(Service.Setpoint.ControlTime.load(), start + Second);
    ExpectArmed(true, 3, 1.75);
    EXPECT_THAT(Journal(1), ElementsAre("Новое задание: Плотность=" + FloatToText(1.75) + " | op2"));
}

// A null setpoint is journaled alone and passed over; the task in force stays.
TEST_F(SetpointTest, NullSetpointIsJournaledAndPassedOver)
{
    Service.Setpoint.ControlTime = start;
    Service.Signals.SetpointPLSZ = 1.5;
    InsertTask(start + 2 * Second, "op3", "NULL");
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_DOUBLE_EQ(Service.Setpoint.ControlTime.load(), start + 2 * Second);
    ExpectArmed(false, 0, 1.5);
    EXPECT_THAT(Journal(1), ElementsAre("Новое задание: | op3"));
    // Taken once only: the next cycle queues nothing.
    EXPECT_TRUE(ReadSetpoint());
    EXPECT_EQ(Service.SqlWork.QueueCount(), 0u);
}

TEST_F(SetpointTest, FailedQueryLeavesControlTimeForTheNextCycle)
{
    Service.Setpoint.ControlTime = start;
    Db.Admin().Execute("drop table control_vector");
    EXPECT_FALSE(ReadSetpoint());
    EXPECT_EQ(Service.Setpoint.ControlTime.load(), start);
    ExpectArmed(false, 0, 0);
}

TEST_F(SetpointTest, TextThatIsNotANumberStoresNothing)
{
    Service.Signals.SetpointPLSZ = 2;
    for (const char* text : {"", " ", "abc", "1.5.5", "1,5", "2x", "inf", "nan", "1e39", "-4e38"}) {
        EXPECT_EQ(Service.Setpoint.SetNewSetpoint(Service.SQLConnectionUser, text), BadNumber) << text;
        EXPECT_EQ(Service.Signals.SetpointPLSZ.load(), 2) << text;
    }
    EXPECT_EQ(Number("select count(*) Rez from control_vector"), 0);
    EXPECT_EQ(Service.SqlWork.QueueCount(), 0u);
}

// A refused insert leaves the setpoint in force: nothing may reach the
// controllers that no row and no journal entry records.
TEST_F(SetpointTest, RefusedInsertKeepsTheSetpointInForce)
{
    Service.Signals.SetpointPLSZ = 2;
    Db.Admin().Execute("drop table control_vector");
    EXPECT_THROW(Service.Setpoint.SetNewSetpoint(Service.SQLConnectionUser, "1.5"), ESqlError);
    EXPECT_EQ(Service.Signals.SetpointPLSZ.load(), 2);
    EXPECT_EQ(Service.SqlWork.QueueCount(), 0u);
}

class SetpointWithComma : public CommaLocale, public TEngineFixture {
protected:
    SetpointWithComma() : TEngineFixture(false) { ConnectWork(); }
};

// The operator types with the comma; the row carries the point and the
// account, the journal the comma. The row is then taken like any other.
TEST_F(SetpointWithComma, NewSetpointIsInsertedAsTheUserAndTakenByTheNextCycle)
{
    Service.Setpoint.ControlTime = Now() - 5 * Second;
    EXPECT_EQ(Service.Setpoint.SetNewSetpoint(Service.SQLConnectionUser, "1,5"), "");
    EXPECT_EQ(Service.Signals.SetpointPLSZ.load(), 1.5);
    EXPECT_FALSE(Service.Bus.SetpointWrite.SetpointPending);
    const std::string user = Texts("select user()").at(0);
    EXPECT_THAT(Texts("select concat_ws(' ', UserName, _PLSZ, RecMoment > now() - interval 5 second) "
                      "from control_vector"),
                ElementsAre(user + " 1.5 1"));
    RunEventsUntil([&] { return JournalRows().size() >= 1; });
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow("Новое задание: Плотность=1,5")));

    Service.Signals.SetpointPLSZ = 0;
    bool taken = false;
    RunAsControlThread([&] { taken = Service.Setpoint.ReadSetpoint(); });
    EXPECT_TRUE(taken);
    EXPECT_TRUE(Service.Bus.SetpointWrite.SetpointPending);
    EXPECT_EQ(Service.Signals.SetpointPLSZ.load(), 1.5);
    RunEventsUntil([&] { return JournalRows().size() >= 2; });
    EXPECT_EQ(JournalRows().at(1), "Новое задание: Плотность=1,5 | " + user);
}

}  // namespace
