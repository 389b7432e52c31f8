/*
 * Exercises the SQL-backed archive of eight-channel records against a real test table keyed by
 * RecTime at whole seconds. The fixture creates the termo table and points the archive at it.
 * Results are checked both through the archive's GetData and SetData and directly with SQL through
 * Row and Rows. Reads load a whole day into a day cache; IsDateInCashe reports that day's slot, or
 * -1 when the day is not cached. Writes insert or update a table row, except in read-only mode,
 * where only the cached day changes. Table names are quoted as identifiers, one dotted part at a
 * time.
 */
#include "BusTestSupport.h"
#include "TestDatabase.h"
#include "components/Termosqlarc.h"
#include "db/SqlText.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// The primary key on RecTime allows one row per second, so a second write to the same moment has
// to update that row rather than add one.
const std::string Columns = "(RecTime datetime not null primary key, ch0 int, ch1 int, ch2 int, ch3 int, ch4 int, "
                            "ch5 int, ch6 int, ch7 int, State int)";

TDateTime Day(int day)
{
    // TDateTime counts days, and this is midnight of the given day in May 2024, which matches the
    // '2024-05-..' literals the tests query.
    return EncodeDateTime({2024, 5, day});
}

TDateTime At(TDateTime day, int second)
{
    // A second is 1/86400 of a day: second 3661 of day 1 lands at 01:01:01.
    return day + second / 86400.0;
}

THimArcRecord Rec(int base, int state = 1)
{
    // Channel i holds base + i cast to 16 bits, so Rec(-5) spans -5..2 and Rec(32000) spans
    // 32000..32007, all within int16 range.
    THimArcRecord r;
    for (int i = 0; i < 8; ++i)
        r.Ch[i] = static_cast<std::int16_t>(base + i);
    r.State = static_cast<std::uint8_t>(state);
    return r;
}

class SqlArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connection is configured for the test database before it connects, and the table
        // exists before the archive is used.
        Db.Configure(Connection);
        Connection.Connect();
        Db.Admin().Execute("create table termo " + Columns);
        Arc.SetTableName("termo");
    }

    // The row of one moment as the table holds it: ch0..ch7 and State, or
    // nothing.
    std::vector<std::int64_t> Row(const std::string& moment, const std::string& table = "termo")
    {
        // The moment is pasted in as literal text, so callers pass it in the 'YYYY-MM-DD hh:mm:ss'
        // form; the table name goes through SqlQuoteTableName, so odd names can be read too.
        const auto rows = Db.Admin().Query("select * from " + SqlQuoteTableName(table) + " where RecTime = '" + moment + "'");
        if (rows.Rows.empty())
            return {};
        std::vector<std::int64_t> values;
        for (const char* column : {"ch0", "ch1", "ch2", "ch3", "ch4", "ch5", "ch6", "ch7", "State"})
            values.push_back(std::get<std::int64_t>(rows.Rows[0][rows.ColumnIndex(column)]));
        return values;
    }

    std::int64_t Rows(const std::string& table = "termo")
    {
        // count(*) is aliased Rez so SelectValue can pick the value by that name; the table name
        // is pasted in unquoted, so callers pass only plain names.
        return std::get<std::int64_t>(Db.Admin().SelectValue("select count(*) Rez from " + table, "Rez"));
    }

    THimArcRecord Read(TDateTime t)
    {
        THimArcRecord r;
        // A failed GetData fails the test with the archive's last error, but r is still returned.
        EXPECT_TRUE(Arc.GetData(t, &r)) << Arc.GetLastError();
        return r;
    }

    TTestDatabase Db;
    TSqlConnection Connection;
    TTermoSqlArc Arc{&Connection};
    // Collects dialog boxes, so a test can check that none were shown.
    TRecordingDialogs Dialogs;
};

TEST_F(SqlArchive, NewSecondIsInsertedAndAKnownOneUpdated)
{
    const THimArcRecord first = Rec(-5, 0);
    ASSERT_TRUE(Arc.SetData(At(Day(1), 3661), &first)) << Arc.GetLastError();
    // The record carries State 0, yet the row holds State 1; the second write below, with state 7,
    // stores 1 as well, while the channels follow each write.
    EXPECT_EQ(Row("2024-05-01 01:01:01"), (std::vector<std::int64_t>{-5, -4, -3, -2, -1, 0, 1, 2, 1}));
    const THimArcRecord second = Rec(32000, 7);
    ASSERT_TRUE(Arc.SetData(At(Day(1), 3661), &second));
    EXPECT_EQ(Row("2024-05-01 01:01:01"),
              (std::vector<std::int64_t>{32000, 32001, 32002, 32003, 32004, 32005, 32006, 32007, 1}));
    // The second write to the same moment updated the row instead of adding one.
    EXPECT_EQ(Rows(), 1);
}

TEST_F(SqlArchive, WholeDayIsReadFromTheTable)
{
    Db.Admin().Execute("insert into termo values ('2024-05-02 00:00:00', 1,2,3,4,5,6,7,8, 1), "
                       "('2024-05-02 13:30:15', -1,-2,-3,-4,-5,-6,-7,-8, 3), "
                       "('2024-05-02 23:59:59', 9,9,9,9,9,9,9,9, 1), "
                       "('2024-05-03 00:00:00', 5,5,5,5,5,5,5,5, 1)");
    // Reading one second of day 2 loads that day; 00:00:00 and 23:59:59 check both ends of the
    // day's range.
    EXPECT_EQ(Read(At(Day(2), 0)).Ch[7], 8);
    const THimArcRecord r = Read(At(Day(2), 13 * 3600 + 30 * 60 + 15));
    EXPECT_EQ(r.Ch[0], -1);
    EXPECT_EQ(r.State, 3);
    EXPECT_EQ(Read(At(Day(2), 86399)).Ch[3], 9);
    // A second without a row in a loaded day.
    EXPECT_EQ(Read(At(Day(2), 100)), THimArcRecord{});
    // Values of another day are not taken into this one.
    EXPECT_EQ(Read(At(Day(3), 0)).Ch[0], 5);
    // Day 2, read first, took slot 0, and day 3, read next, took slot 1.
    EXPECT_EQ(Arc.IsDateInCashe(Day(2)), 0);
    EXPECT_EQ(Arc.IsDateInCashe(Day(3)), 1);
}

TEST_F(SqlArchive, ReadOnlyChangesOnlyTheCachedDay)
{
    // Loads day 4, so it is cached before read-only mode is set.
    Read(At(Day(4), 0));
    Arc.SetReadOnly(true);
    const THimArcRecord r = Rec(100);
    ASSERT_TRUE(Arc.SetData(At(Day(4), 60), &r));
    // Read-only mode kept the write out of the table, yet the cached day returns the new record.
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Read(At(Day(4), 60)), r);
}

TEST_F(SqlArchive, WriteOfARememberedSecondIsReadBack)
{
    // An empty second reads as a default record, and its day is now cached for the write that
    // follows.
    EXPECT_EQ(Read(At(Day(5), 10)), THimArcRecord{});
    Arc.SetReadOnly(true);
    const THimArcRecord r = Rec(42);
    ASSERT_TRUE(Arc.SetData(At(Day(5), 10), &r));
    EXPECT_EQ(Read(At(Day(5), 10)), r);
}

TEST_F(SqlArchive, MomentsAreTakenAtTheirNearestSecond)
{
    const THimArcRecord r = Rec(1);
    // Five seconds plus 0.6 of a second rounds to second 6, both in the table and when read back.
    ASSERT_TRUE(Arc.SetData(At(Day(6), 5) + 0.6 / 86400, &r));
    EXPECT_EQ(Row("2024-05-06 00:00:06").size(), 9u);
    EXPECT_EQ(Read(At(Day(6), 6)), Rec(1, 1));
}

TEST_F(SqlArchive, FifthDayTakesTheFirstSlotNotOfTheWriteCursor)
{
    // Day 10 holds the write cursor, so its slot is the one that must survive the eviction below.
    Arc.SetWriteCursor(At(Day(10), 500));
    for (int d = 10; d <= 13; ++d)
        Read(Day(d));
    Read(Day(14));
    // Day 14 passes over slot 0, which is held by the write cursor's day, and replaces day 11 in
    // slot 1.
    EXPECT_EQ(Arc.IsDateInCashe(Day(10)), 0);
    EXPECT_EQ(Arc.IsDateInCashe(Day(11)), -1);
    EXPECT_EQ(Arc.IsDateInCashe(Day(14)), 1);
    EXPECT_TRUE(Dialogs.Boxes().empty());
}

TEST_F(SqlArchive, MissingTableFailsAndLeavesNothingHalfLoaded)
{
    Arc.SetTableName("no_such_table");
    THimArcRecord r = Rec(1);
    // GetData on a missing table returns false and clears the record passed in.
    EXPECT_FALSE(Arc.GetData(Day(1), &r));
    EXPECT_EQ(r, THimArcRecord{});
    EXPECT_NE(Arc.GetLastError().find("no_such_table"), std::string::npos) << Arc.GetLastError();
    EXPECT_FALSE(Arc.SetData(Day(1), &r));
    // The failed load left no day behind, so the later read queries the table again.
    EXPECT_EQ(Arc.IsDateInCashe(Day(1)), -1);
    // Once the table is there, the day loads for real.
    Db.Admin().Execute("create table no_such_table " + Columns);
    Db.Admin().Execute("insert into no_such_table values ('2024-05-01 00:00:01', 3,3,3,3,3,3,3,3, 1)");
    EXPECT_EQ(Read(At(Day(1), 1)).Ch[0], 3);
    // A null record pointer is refused even though day 1 is now loaded.
    EXPECT_FALSE(Arc.GetData(Day(1), nullptr));
    EXPECT_FALSE(Arc.SetData(Day(1), nullptr));
}

TEST_F(SqlArchive, TableNameIsAnIdentifierNotStatementText)
{
    // The name contains a backtick, which is written doubled inside the backtick-quoted
    // identifier.
    Db.Admin().Execute("create table `odd ``name` " + Columns);
    Arc.SetTableName("odd `name");
    const THimArcRecord r = Rec(7);
    ASSERT_TRUE(Arc.SetData(At(Day(1), 1), &r)) << Arc.GetLastError();
    EXPECT_EQ(Row("2024-05-01 00:00:01", "odd `name").size(), 9u);

    Arc.SetTableName("termo where 1=0; drop table termo; --");
    // The whole text is quoted as one name, so no such table exists, the statement fails, and
    // termo is left untouched.
    EXPECT_FALSE(Arc.SetData(At(Day(1), 1), &r));
    EXPECT_FALSE(Arc.GetData(Day(20), nullptr));
    EXPECT_EQ(Rows("termo"), 0);

    // A dotted name is split into database and table, so this reaches the test database's termo
    // table.
    Arc.SetTableName(Db.Name() + ".termo");
    EXPECT_TRUE(Arc.SetData(At(Day(1), 2), &r)) << Arc.GetLastError();
    EXPECT_EQ(Rows("termo"), 1);
}

TEST_F(SqlArchive, ReadersAndWritersOnTwoThreadsShareTheArchive)
{
    constexpr int seconds = 300;
    // The writer and the reader run at the same time on day 8; the reader may see a second before
    // or after it is written, but must never see a mixed record.
    std::thread writer([&] {
        for (int s = 0; s < seconds; ++s) {
            const THimArcRecord r = Rec(s);
            ASSERT_TRUE(Arc.SetData(At(Day(8), s), &r)) << Arc.GetLastError();
        }
    });
    std::thread reader([&] {
        for (int s = 0; s < seconds; ++s) {
            THimArcRecord r;
            ASSERT_TRUE(Arc.GetData(At(Day(8), s), &r)) << Arc.GetLastError();
            ASSERT_TRUE(r == THimArcRecord{} || r == Rec(s)) << s;
        }
    });
    writer.join();
    reader.join();
    // Every write reached the table, one row per second.
    EXPECT_EQ(Rows(), seconds);
    for (int s = 0; s < seconds; ++s)
        ASSERT_EQ(Read(At(Day(8), s)), Rec(s)) << s;
}

TEST(SqlArchiveName, DottedNamesAreQuotedPartByPart)
{
    // Each dotted part is wrapped in backticks, and a backtick inside a part is doubled.
    EXPECT_EQ(SqlQuoteTableName("termo"), "`termo`");
    EXPECT_EQ(SqlQuoteTableName("plant.termo"), "`plant`.`termo`");
    EXPECT_EQ(SqlQuoteTableName("a`b"), "`a``b`");
}

}  // namespace
