/*
 * Reads and writes named constants of the setup table through the work queue on a test database.
 * LoadSetupConstants fills the signal model; where a row is missing, it queues a replace carrying
 * the program's value. ReadSetupConst and SyncSetupConst handle one name: a stored value wins,
 * while NULL or an unanswered request changes nothing. Each test starts with MIN_PLS stored as
 * 1.5.
 */
#include "TestDatabase.h"
#include "WaitUntil.h"
#include "WorkPump.h"

#include "db/SetupConst.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"
#include "platform/Clock.h"
#include "signals/SignalModel.h"

#include <gtest/gtest.h>

namespace {

class SetupConstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Configure(Connection);
        Connection.Connect();
        // A plant whose operator has stored MIN_PLS.
        Db.Admin().Execute("insert into setup (ConstName, ConstVal, Comment) values ('MIN_PLS', 1.5, '')");
    }
    // Reads through the administrator's connection rather than Work, so the stored value is
    // checked apart from the queue.
    TSqlValue Stored(const std::string& name)
    {
        return Db.Admin().SelectValue("select ConstVal Rez from setup where ConstName=" + SqlQuote(name), "Rez");
    }

    TTestDatabase Db;
    TSqlConnection Connection;
    TSqlWork Work{Connection};
};

// First start without the row, then a start after the operator stored a value.
TEST_F(SetupConstTest, MissingRowIsCreatedFromTheProgramsValueAndAStoredValueWins)
{
    Db.Admin().Execute("delete from setup where ConstName='MIN_PLS'");
    TSignalModel model;
    {
        // The pump lives only for the load; the replace it queued is inspected afterwards and then
        // run by RunQueue.
        TWorkPump pump(Work, false);
        EXPECT_TRUE(LoadSetupConstants(Work, model));
    }
    // With no row, the model keeps the program's 0. The queued replace stores that 0 with an empty
    // Comment.
    EXPECT_EQ(model.MinPLS.load(), 0.0);
    EXPECT_EQ(Work.QueuedStatements(),
              std::vector<std::string>{"replace into setup (ConstName, ConstVal, Comment) VALUES ('MIN_PLS', 0, '')"});
    RunQueue(Work);
    EXPECT_EQ(Stored("MIN_PLS"), TSqlValue(0.0));
    EXPECT_EQ(Db.Admin().SelectValue("select Comment Rez from setup where ConstName='MIN_PLS'", "Rez"),
              TSqlValue(std::string("")));

    // On the second start the operator's 3.5 reaches the model and nothing is queued.
    Db.Admin().Execute("update setup set ConstVal=3.5 where ConstName='MIN_PLS'");
    TWorkPump pump(Work, false);
    EXPECT_TRUE(LoadSetupConstants(Work, model));
    EXPECT_EQ(model.MinPLS.load(), 3.5);
    EXPECT_EQ(Work.QueueCount(), 0u);
}

TEST_F(SetupConstTest, NamesAreQuoted)
{
    // A name with a single quote, a backslash and double quotes must survive quoting both on write
    // and on read.
    const std::string name = "it's \\ \"odd\"";
    TWorkPump pump(Work);
    double value = 7.25;
    // With no row, Read returns false and leaves value alone; Sync queues the write and returns
    // true.
    EXPECT_FALSE(ReadSetupConst(Work, name, value));
    EXPECT_TRUE(SyncSetupConst(Work, name, value));
    ASSERT_TRUE(WaitUntil([&] { return Work.QueueCount() == 0; }, 10000));
    EXPECT_EQ(Stored(name), TSqlValue(7.25));
    double read = 0;
    EXPECT_TRUE(ReadSetupConst(Work, name, read));
    EXPECT_EQ(read, 7.25);
}

TEST_F(SetupConstTest, NullValueChangesNothing)
{
    // A NULL ConstVal counts as no value for Read. Unlike a missing row, Sync then queues nothing
    // and keeps 2.5.
    Db.Admin().Execute("update setup set ConstVal=NULL where ConstName='MIN_PLS'");
    TWorkPump pump(Work, false);
    double value = 2.5;
    EXPECT_FALSE(ReadSetupConst(Work, "MIN_PLS", value));
    EXPECT_FALSE(SyncSetupConst(Work, "MIN_PLS", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(Work.QueueCount(), 0u);
}

TEST_F(SetupConstTest, UnansweredRequestLeavesTheStoredValueAlone)
{
    // With no connection the load fails: the model keeps 0.25, nothing is queued, and the stored
    // 1.5 stays.
    Connection.Disconnect();
    TSignalModel model;
    model.MinPLS = 0.25;
    EXPECT_FALSE(LoadSetupConstants(Work, model));
    EXPECT_EQ(model.MinPLS.load(), 0.25);
    EXPECT_EQ(Work.QueueCount(), 0u);
    EXPECT_EQ(Stored("MIN_PLS"), TSqlValue(1.5));
}

}  // namespace
