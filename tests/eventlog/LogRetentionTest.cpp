/*
 * Tests removal of old daily log files. DailyLogDay accepts only names of the form yyyy_mm_dd.log
 * that name a real date, and returns that day. RemoveOldDailyLogs deletes such files older than
 * the days kept and returns how many went. TLogRetention asks a callback for the days to keep at
 * its first tick and on each new day, and reports removals as an event. TLogDay holds the day
 * whose file the log writes to.
 */
#include "eventlog/LogRetention.h"

#include "EventRing.h"
#include "TempFolder.h"
#include "eventlog/Eventlog.h"
#include "eventlog/LogDay.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string DailyName(TDateTime day)
{
    // The same pattern the log writer uses for the day's file.
    return FormatDateTime("yyyy_mm_dd", day) + ".log";
}

TEST(DailyLogName, OnlyRealDatesOfThePatternCount)
{
    ASSERT_TRUE(DailyLogDay("2013_12_10.log"));
    EXPECT_EQ(*DailyLogDay("2013_12_10.log"), EncodeDateTime({2013, 12, 10}));
    EXPECT_TRUE(DailyLogDay("2024_02_29.log"));
    // Impossible dates, a missing zero, other separators, an upper-case extension and any text
    // before or after the pattern are all refused.
    for (const char* name : {"2024_02_30.log", "2023_02_29.log", "2024_13_01.log", "2024_00_10.log",
                             "2024_01_00.log", "2013_12_10.log.bak", "2013-12-10.log",
                             "2013_12_10.LOG", "2013_12_1.log", "x2013_12_10.log", "notes.txt",
                             "2013_12_1a.log"})
        EXPECT_FALSE(DailyLogDay(name)) << name;
}

// A LOG folder with the files of the last 100 days (today's included) and a
// few that only look alike.
class OldLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder carrying a daily name, which removal must leave in place.
        fs::create_directories(Dir / DailyName(Today - 300));
        for (int age = 0; age < 100; ++age)
            WriteFileText(Dir / DailyName(Today - age), "x\r\n");
        for (const char* other : Others)
            WriteFileText(Dir / other, "kept");
    }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    static constexpr const char* Others[] = {"2000_01_01.log.bak", "2000_02_30.log", "notes.txt",
                                             "2000-01-01.log"};
    TTempFolder Home{"vireya_retention"};
    const fs::path Dir = Home.Path() / "LOG";
    // Noon of today, so that subtracting whole days stays well inside each date.
    const TDateTime Today = std::floor(Now()) + 0.5;
};

TEST_F(OldLogs, ExactlyTheFilesOlderThanTheDaysKeptGo)
{
    const struct {
        int KeepDays;
        int Removed;
    } cases[] = {{90, 9}, {99, 0}, {98, 1}, {1, 98}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        // SetUp runs again for each case to bring back the files the previous case removed.
        SetUp();
        EXPECT_EQ(RemoveOldDailyLogs(Dir, Today, c.KeepDays), c.Removed) << c.KeepDays;
        const auto names = Names();
        const int kept = c.KeepDays > 0 ? std::min(c.KeepDays + 1, 100) : 100;
        for (int age = 0; age < 100; ++age)
            EXPECT_EQ(names.count(DailyName(Today - age)), age < kept ? 1u : 0u) << c.KeepDays << " " << age;
        for (const char* other : Others)
            EXPECT_EQ(names.count(other), 1u) << other;
        EXPECT_EQ(names.count(DailyName(Today - 300)), 1u) << "a folder is never removed";
    }
}

TEST_F(OldLogs, RetentionRunsAtTheFirstTickAndAtEachNewDay)
{
    platform::SetHomeDir(Home.Path());
    int asked = 0;
    TLogRetention retention([&] { ++asked; return 90; });
    // Events left by earlier tests are taken, so only this test's reports are compared.
    TakeEvents();

    retention.Tick(Today);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Удалено старых файлов журнала: 9 (хранятся 90 суток)."});
    // A later tick on the same day neither asks again nor removes anything.
    retention.Tick(Today + 0.3);
    EXPECT_EQ(asked, 1);
    // The next day the oldest file left has turned 91 days old.
    retention.Tick(Today + 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Удалено старых файлов журнала: 1 (хранятся 90 суток)."});
    EXPECT_FALSE(fs::exists(Dir / DailyName(Today - 90)));
    EXPECT_TRUE(fs::exists(Dir / DailyName(Today - 89)));
}

TEST(LogRetention, KeepingAllRemovesNothingAndSaysNothing)
{
    TTempFolder home("vireya_retention_home");
    platform::SetHomeDir(home.Path());
    fs::create_directory(LogFolder());
    WriteFileText(LogFolder() / "2001_01_01.log", "old");
    // Keeping 0 days keeps everything, and with nothing removed no event is posted.
    TLogRetention retention([] { return 0; });
    TakeEvents();
    retention.Tick(Now());
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(fs::exists(LogFolder() / "2001_01_01.log"));
}

}  // namespace

// The log's day goes forward with the date; a clock set back over midnight
// stays in the newer day's file, and a clock put right by days follows it.
TEST(LogDay, ClockSetBackOverMidnightKeepsTheNewerDay)
{
    constexpr TDateTime day = 46369;  // 13.12.2026
    constexpr double tenMinutes = 10.0 / 1440;
    struct Step {
        TDateTime now;
        int logDay;
        bool changes;
    };
    // Traced step by step: the first time gives day 46369, and five minutes before midnight stays
    // there. Five minutes after midnight moves to 46370. Setting the clock back five minutes, or
    // ten minutes past midnight, stays on 46370. Three days back and five days ahead are both
    // followed.
    const Step steps[] = {
        {day + 0.5, 46369, true},
        {day + 1 - tenMinutes / 2, 46369, false},
        {day + 1 + tenMinutes / 2, 46370, true},
        {day + 1 - tenMinutes / 2, 46370, false},
        {day + 1 + tenMinutes, 46370, false},
        {day - 3, 46366, true},
        {day + 5, 46374, true},
    };
    TLogDay logDay;
    for (const Step& step : steps) {
        SCOPED_TRACE(FormatDateTime("dd.mm.yyyy hh:nn:ss", step.now));
        EXPECT_EQ(logDay.Changes(step.now), step.changes);
        EXPECT_EQ(logDay.Follow(step.now), step.logDay);
    }
}
