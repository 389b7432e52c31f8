/*
 * Checks the insert statements TJournal queues, with no server involved: the TSqlWork over an
 * unconnected connection is only queued into, and the clock is a fake that reads fakeNow.
 */
#include "db/Journal.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::atomic<double> fakeNow{0};

TDateTime FakeClock() { return fakeNow.load(); }

TDateTime At(int hour, int minute, int second, int ms)
{
    return EncodeDateTime({2013, 12, 10, hour, minute, second, ms});
}

class JournalTest : public ::testing::Test {
protected:
    JournalTest() { fakeNow = At(0, 0, 0, 0); }

    // Sets the clock, writes one row and returns the newest queued statement, or an empty string
    // if none was queued.
    std::string RowAt(TDateTime moment, const std::string& text = "x")
    {
        fakeNow = moment;
        EXPECT_TRUE(Journal.WriteJournal(text, "СЛУЖБА ПРИЕМА"));
        auto queued = Work.QueuedStatements();
        return queued.empty() ? std::string() : queued.back();
    }

    TSqlConnection Unused;
    TSqlWork Work{Unused};
    TJournal Journal{Work, FakeClock};
};

TEST_F(JournalTest, RowStatementQuotesTextsAndStoresAnEmptyKindAsNull)
{
    fakeNow = At(14, 3, 7, 250);
    EXPECT_TRUE(Journal.WriteJournal("Новое задание: it's \"x\" \\", "user@'host'"));
    EXPECT_TRUE(Journal.WriteJournal("Программа контроля загружена.", ""));
    // The time is cut to the second and the millisecond becomes NPP; the second row, in the same
    // millisecond, gets 251. Quotes and backslashes are escaped with a backslash.
    const std::vector<std::string> expected = {
        R"(insert into control_log (RecMoment, NPP, MessageText, MessageKind) VALUES('2013-12-10 14:03:07', 250, 'Новое задание: it\'s \"x\" \\', 'user@\'host\''))",
        R"(insert into control_log (RecMoment, NPP, MessageText, MessageKind) VALUES('2013-12-10 14:03:07', 251, 'Программа контроля загружена.', NULL))"};
    EXPECT_EQ(Work.QueuedStatements(), expected);
}

TEST_F(JournalTest, EmptyTextWritesNothing)
{
    EXPECT_FALSE(Journal.WriteJournal("", "СЛУЖБА ПРИЕМА"));
    EXPECT_EQ(Work.QueueCount(), 0u);
}

// The first two rows fall in unit 600 and take 250 and 251. 14:24:10.251 is still in that unit and
// would repeat 251, so it moves to 252. 14:25:00 is in unit 601, so repeating 252 is allowed, and
// the number can go past 999.
TEST_F(JournalTest, RowNumberIsTheMillisecondKeptApartWithinOneUnitOfTime)
{
    struct TCase {
        TDateTime Moment;
        const char* Npp;
    } cases[] = {
        // 1/1000 day 600 runs from 14:23:16.8 to 14:24:43.2.
        {At(14, 24, 0, 250), ", 250, "},
        {At(14, 24, 0, 250), ", 251, "},   // same millisecond
        {At(14, 24, 10, 251), ", 252, "},  // previous number repeated in the same unit
        {At(14, 25, 0, 252), ", 252, "},   // previous number repeated in the next unit: kept
        {At(14, 25, 1, 999), ", 999, "},
        {At(14, 25, 1, 999), ", 1000, "},
    };
    for (const auto& c : cases)
        EXPECT_NE(RowAt(c.Moment).find(c.Npp), std::string::npos) << c.Npp;
}

TEST_F(JournalTest, CallersOnSeveralThreadsAllGetTheirRow)
{
    // This journal uses its default clock; 4 threads of 25 rows each must queue 100 statements,
    // with none lost.
    TJournal journal(Work);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&journal] {
            for (int i = 0; i < 25; ++i)
                journal.WriteJournal("row", "СЛУЖБА ПРИЕМА");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Work.QueueCount(), 100u);
}

}  // namespace
