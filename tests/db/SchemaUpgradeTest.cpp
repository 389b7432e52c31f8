/*
 * Checks UpgradeDatabase through a user connection. A database with a BaseVer row is left alone.
 * One without that row, or with a NULL value, gains the AR1 column in pu_data and last_state, one
 * AR1 signal row and BaseVer 2.01, and a second run changes nothing. A failing first statement
 * throws and leaves the rest undone with the connection still open.
 */
#include "TestDatabase.h"

#include "db/SchemaUpgrade.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SchemaUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Configure(User);
        User.Connect();
    }

    bool HasAR1(const std::string& table)
    {
        auto fields = Db.Admin().SelectColumn("show fields from " + table, "Field");
        return std::count(fields.begin(), fields.end(), TSqlValue(std::string("AR1"))) == 1;
    }
    // The query must name its result column Rez.
    double Count(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    TSqlValue BaseVer()
    {
        return Db.Admin().SelectValue("select ConstVal from setup where ConstName='BaseVer'", "ConstVal");
    }
    void ExpectUpgraded()
    {
        EXPECT_TRUE(HasAR1("pu_data"));
        EXPECT_TRUE(HasAR1("last_state"));
        auto rows = Db.Admin().Query("select * from `signal`").Rows;
        ASSERT_EQ(rows.size(), 1u);
        // The whole signal row, in column order, that the upgrade inserts for AR1.
        const std::vector<TSqlValue> ar1 = {std::string("JUMO"), std::string("AR1"), std::int64_t{1},
                                            std::int64_t{35},    std::int64_t{0},    std::int64_t{0},
                                            std::int64_t{0},     std::string("READ")};
        EXPECT_EQ(rows.front(), ar1);
        EXPECT_EQ(Count("select count(*) Rez from setup where ConstName='BaseVer'"), 1);
        EXPECT_EQ(BaseVer(), TSqlValue(2.01));
        EXPECT_EQ(Db.Admin().SelectValue("select Comment from setup where ConstName='BaseVer'", "Comment"),
                  TSqlValue(std::string("Версия БД")));
    }

    TTestDatabase Db;
    TSqlConnection User;
};

TEST_F(SchemaUpgradeTest, CurrentDatabaseIsLeftAlone)
{
    UpgradeDatabase(User);
    EXPECT_EQ(Count("select count(*) Rez from `signal`"), 0);
    EXPECT_EQ(BaseVer(), TSqlValue(2.01));
}

TEST_F(SchemaUpgradeTest, OldDatabaseGetsAR1AndItsVersionOnceOnly)
{
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    UpgradeDatabase(User);
    ExpectUpgraded();
    // A second run must add neither a second signal row nor a second BaseVer row.
    UpgradeDatabase(User);
    ExpectUpgraded();
}

TEST_F(SchemaUpgradeTest, NullVersionCountsAsOldAndIsCompleted)
{
    Db.Admin().Execute("update setup set ConstVal=NULL where ConstName='BaseVer'");
    UpgradeDatabase(User);
    ExpectUpgraded();
}

TEST_F(SchemaUpgradeTest, ExistingColumnStopsTheUpgradeAtTheFirstStatement)
{
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    // AR1 already in pu_data makes the first statement fail, and the checks after it show
    // last_state, signal and setup untouched.
    Db.AddColumns("pu_data", {"AR1"});
    EXPECT_THROW(UpgradeDatabase(User), ESqlError);
    EXPECT_FALSE(HasAR1("last_state"));
    EXPECT_EQ(Count("select count(*) Rez from `signal`"), 0);
    EXPECT_EQ(Count("select count(*) Rez from setup where ConstName='BaseVer'"), 0);
    EXPECT_TRUE(User.Connected());
}

}  // namespace
