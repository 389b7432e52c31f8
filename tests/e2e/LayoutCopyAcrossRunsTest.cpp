// A service started while its database server is away reads the plant with
// the layout of its last load, kept in layout.db beside the spool; without a
// usable copy it waits for the server and says why.
#include "Plant.h"

#include "db/LayoutCopy.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace fs = std::filesystem;

namespace {

const std::string FromCopyLine = "Сервер MySQL недоступен: сигналы загружены из локальной копии от ";
const std::string RoundEndLine = "Не могу подключиться к MySQL cерверу.";
const std::string WaitLine = "Сервер MySQL недоступен, прием ждет его: ";
const std::string StartRow = ">>> Запуск потока управления. <<<|СЛУЖБА ПРИЕМА";
const std::string CalibrationRow = "!!! Изменены калибровки !!!|СЛУЖБА ПРИЕМА";

fs::path CopyFile(const TPlant& plant)
{
    return plant.Home.Path() / "layout.db";
}

long long Count(const std::vector<std::string>& rows, const std::string& row)
{
    return std::count(rows.begin(), rows.end(), row);
}

// The server goes away with a calibration changed on it that the running
// service has not loaded; the service is stopped and started again inside
// the outage. The second run reads the lines with the copy's layout, its
// minutes wait in the spool; once the server is back every minute of the
// outage is in pu_data, and the changed calibration is applied as the
// operator's "Применить" would: journal row, stop, reload, start.
TEST(LayoutCopyAcrossRuns, RestartInsideAnOutageLosesNoMinuteAndTakesTheServersLayout)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.MinuteRows().empty(); }, 30000)) << plant.Service.LogText();
    ASSERT_TRUE(fs::exists(CopyFile(plant)));
    plant.Db().Execute("update kalibr set FVal = FVal + 0.1 where SignalName = 'PLS'");

    const TDateTime stopped = Now();
    plant.Server.Stop();
    const TChildResult first = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(first.ExitCode, 0) << first.Err;
    const long long keptByFirst = plant.SpoolRows("minute");

    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(FromCopyLine); }, 60000)) << plant.Service.LogText();
    // A minute of the second run ends while the server is away.
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows("minute") >= keptByFirst + 2; }, 150000))
        << plant.Service.LogText();
    // A copy minutes old is taken at the first refusal, not after the round.
    EXPECT_TRUE(WaitUntil([&] { return InOrder(plant.Service.LogText(), {FromCopyLine, RoundEndLine}); }, 60000))
        << plant.Service.LogText();
    const TDateTime back = Now();
    plant.Server.Start();

    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows() == 0 && plant.StateAdvances(3000); }, 60000))
        << plant.Service.LogText();
    EXPECT_TRUE(HoldsEvery(plant.MinuteRows(), MinutesBetween(stopped, back)))
        << ::testing::PrintToString(plant.MinuteRows());
    EXPECT_TRUE(WaitUntil([&] { return Count(plant.Journal(), StartRow) == 3; }, 10000))
        << ::testing::PrintToString(plant.Journal());
    EXPECT_EQ(Count(plant.Journal(), CalibrationRow), 1) << ::testing::PrintToString(plant.Journal());
    // The log file is written four times a second.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return InOrder(plant.Service.LogText(),
                           {FromCopyLine, "Загружаем новые калибровки...", "Запускаем поток приема..."});
        },
        3000))
        << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged(FromCopyLine), 1) << plant.Service.LogText();
    const auto copy = TLayoutCopy(CopyFile(plant)).Load();
    ASSERT_TRUE(copy);
    EXPECT_GT(copy->Moment, back) << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

// A copy older than a day is taken only once a whole round of attempts has
// reached no server.
TEST(LayoutCopyAcrossRuns, ACopyOlderThanADayWaitsForAWholeRound)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Start();
    ASSERT_TRUE(plant.StateAdvances(60000)) << plant.Service.LogText();
    plant.Server.Stop();
    ASSERT_EQ(plant.Service.Stop(SIGTERM, 10000).ExitCode, 0);
    TLayoutCopy file(CopyFile(plant));
    std::optional<TLayoutCopyContent> copy = file.Load();
    ASSERT_TRUE(copy);
    copy->Moment -= 2;
    ASSERT_TRUE(file.Store(*copy));

    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(FromCopyLine); }, 60000)) << plant.Service.LogText();
    EXPECT_TRUE(InOrder(plant.Service.LogText(), {RoundEndLine, FromCopyLine})) << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

// No copy the service may use: it reads nothing, says why once, and loads
// and starts as soon as the server answers. A damaged file is moved aside.
TEST(LayoutCopyAcrossRuns, StartWithoutAUsableCopyWaitsForTheServerAndSaysWhy)
{
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Prepare;
        std::string Reason;
        int Aside;
    };
    const TCase cases[] = {
        {"no copy", [](const fs::path&) {}, "локальной копии сигналов нет.", 0},
        {"another server's copy",
         [](const fs::path& file) {
             TLayoutCopyContent other;
             other.Signals.resize(3);
             other.Server = "db9.plant";
             other.Database = "vireya";
             ASSERT_TRUE(TLayoutCopy(file).Store(other));
         },
         "локальная копия сигналов сделана для сервера db9.plant, база vireya.", 0},
        {"damaged copy", [](const fs::path& file) { WriteFileText(file, std::string(8192, 'x')); },
         "локальной копии сигналов нет.", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
        c.Prepare(CopyFile(plant));
        plant.Server.Stop();
        plant.Start();
        ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(WaitLine + c.Reason); }, 60000))
            << plant.Service.LogText();
        EXPECT_EQ(plant.SpoolRows("minute"), 0);
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(plant.Home.Path()))
            aside += entry.path().filename().string().rfind("layout.db.damaged-", 0) == 0 ? 1 : 0;
        EXPECT_EQ(aside, c.Aside);

        plant.Server.Start();
        ASSERT_TRUE(WaitUntil([&] { return plant.StateAdvances(3000); }, 60000)) << plant.Service.LogText();
        EXPECT_EQ(plant.Service.CountLogged(WaitLine), 1) << plant.Service.LogText();
        EXPECT_FALSE(plant.Service.Logged(FromCopyLine));
        const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
        EXPECT_EQ(end.ExitCode, 0) << end.Err;
    }
}

}  // namespace
