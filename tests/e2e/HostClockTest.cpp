// The service on a host whose clock is wrong, the database server keeping
// time: libfaketime gives the program a wall clock of the test's (its
// monotonic clock stays true, as a clock set by hand or by NTP leaves it).
#include "Plant.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path FaketimeLibrary()
{
    for (const auto& entry : fs::directory_iterator("/usr/lib"))
        if (fs::exists(entry.path() / "faketime" / "libfaketimeMT.so.1"))
            return entry.path() / "faketime" / "libfaketimeMT.so.1";
    throw std::runtime_error("libfaketime is not installed (Debian package faketime; run scripts/setup)");
}

// The program's clock is the real one moved by the offset `offsetFile`
// holds ("+5m", "-10m"), read again at every look at the clock.
std::vector<std::string> UnderFakeClock(const fs::path& offsetFile)
{
    return {"env", "LD_PRELOAD=" + FaketimeLibrary().string(), "FAKETIME_TIMESTAMP_FILE=" + offsetFile.string(),
            "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

void SetOffset(const fs::path& offsetFile, const std::string& offset)
{
    std::ofstream(offsetFile) << offset << "\n";
}

class HostClockTest : public ::testing::Test {
protected:
    void StartWithOffset(const std::string& offset)
    {
        SetOffset(OffsetFile, offset);
        plant.WriteIni();
        plant.Service.StartUnder(UnderFakeClock(OffsetFile));
        ASSERT_TRUE(plant.StateAdvances(30000)) << plant.Service.LogText();
    }
    // Seconds from `moment` (an SQL expression) to the server's NOW().
    double SecondsBeforeNow(const std::string& moment)
    {
        return plant.Number("select TIMESTAMPDIFF(SECOND, " + moment + ", NOW())");
    }

    TPlant plant{TPlant::DemoMap(1), TPlant::DemoMap(2)};
    const fs::path OffsetFile = plant.Home.Path() / "clock-offset";
};

// Five minutes fast: a task the server dates is written to the devices and
// journaled, the minute rows and journal rows carry the server's time, and
// the log tells the skew once with both times.
TEST_F(HostClockTest, HostClockFiveMinutesFastTakesTheTaskAndDatesRowsByTheServer)
{
    StartWithOffset("+5m");
    plant.InsertSetpointAsOperator(1.7);
    EXPECT_TRUE(WaitUntil([&] { return !plant.SetpointWrites().empty() && plant.SetpointWrites().back() > 1.69; },
                          15000))
        << plant.Service.LogText();
    EXPECT_TRUE(WaitUntil([&] { return plant.Number("select count(*) from pu_data where _PLSZ > 1.69") > 0; }, 15000));
    const auto journal = plant.Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Новое задание: Плотность=1.7|operator@localhost"),
              journal.end())
        << ::testing::PrintToString(journal);

    const double minuteAge = SecondsBeforeNow("(select max(RecMoment) from pu_data)");
    EXPECT_GE(minuteAge, 0);
    EXPECT_LT(minuteAge, 61);
    const double journalAge = SecondsBeforeNow("(select max(RecMoment) from control_log)");
    EXPECT_GE(journalAge, -1);
    EXPECT_LT(journalAge, 60);

    EXPECT_TRUE(WaitUntil([&] { return plant.Service.Logged("Часы компьютера спешат на "); }, 10000))
        << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged("Часы компьютера спешат на "), 1);
    EXPECT_EQ(plant.Service.CountLogged("относительно сервера MySQL: компьютер "), 1);
    EXPECT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);

    std::vector<std::string> check = UnderFakeClock(OffsetFile);
    check.insert(check.end(), {TServiceProcess::Program(), "--check", "--home", plant.Home.Path().string()});
    const TChildResult run = RunProcess(check, {}, 60000);
    EXPECT_NE(run.Out.find(" s ahead of the server's (host "), std::string::npos) << run.Out;
}

// Set back ten minutes while it runs: the minutes before the start (rows of
// an earlier run) and those this run stored keep their rows, the step is
// told once with both times, and the rows go on in the server's time.
TEST_F(HostClockTest, HostClockSetBackRewritesNoEarlierMinute)
{
    for (int minutesAgo = 1; minutesAgo <= 12; ++minutesAgo)
        plant.Db().Execute("insert into pu_data (RecMoment, G_1T1) values (DATE_FORMAT(NOW() - INTERVAL " +
                           std::to_string(minutesAgo) + " MINUTE, '%Y-%m-%d %H:%i:00'), -1)");
    StartWithOffset("+0");
    ASSERT_TRUE(WaitUntil([&] { return plant.Number("select count(*) from pu_data where G_1T1 <> -1") > 0; }, 30000))
        << plant.Service.LogText();
    const std::string firstOfRun = plant.Text("select min(RecMoment) from pu_data where G_1T1 <> -1");
    const std::string newestBefore = plant.Text("select max(RecMoment) from pu_data");

    SetOffset(OffsetFile, "-10m");
    EXPECT_TRUE(WaitUntil([&] { return plant.Service.Logged("Часы компьютера переведены назад: было "); }, 15000))
        << plant.Service.LogText();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return plant.Number("select count(*) from pu_data where RecMoment > '" + newestBefore + "'") > 0;
        },
        75000))
        << plant.Service.LogText();
    EXPECT_EQ(plant.Number("select count(*) from pu_data where G_1T1 = -1"), 12);
    EXPECT_EQ(plant.Number("select count(*) from pu_data where RecMoment < '" + firstOfRun + "' and G_1T1 <> -1"), 0);
    EXPECT_EQ(plant.Service.CountLogged("Часы компьютера переведены назад: было "), 1);
    EXPECT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);
}

}  // namespace
