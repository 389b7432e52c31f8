// Rows kept in the spool while the database is away outlive the service:
// a stop, a kill, a damaged file.
#include "Plant.h"

#include "db/Spool.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const std::string LoadRow = "Программа контроля загружена.|";
const std::string StartRow = ">>> Запуск потока управления. <<<|СЛУЖБА ПРИЕМА";
const std::string EndRow = "<<< Поток управления остановлен. >>>|СЛУЖБА ПРИЕМА";
const std::string StopRow = "...Завершение работы перед выгрузкой Windows...|";

// While the server is away the service is stopped, started again and
// killed. Once the server is back, the next run stores what the first run
// kept (its minutes and its last journal rows) and the rows the killed run
// journaled (its load on the local copy and its acquisition's start), each
// once and in order.
TEST(SpoolAcrossRuns, StopAndKillDuringAnOutageLoseNothingKept)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.MinuteRows().empty(); }, 30000)) << plant.Service.LogText();
    const TDateTime stopped = Now();
    plant.Server.Stop();
    // A minute ends while the server is away.
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows("minute") >= 2; }, 150000)) << plant.Service.LogText();

    const TChildResult first = plant.Service.Stop(SIGTERM, 10000);
    const TDateTime firstEnd = Now();
    EXPECT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_EQ(plant.SpoolRows("journal"), 2);
    const long long keptByFirst = plant.SpoolRows();

    plant.Service.Start();
    // Killed once its acquisition runs: its load row and its start row are
    // kept by then (the two come a tick apart, too close to kill between).
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows("journal") == 4; }, 60000)) << plant.Service.LogText();
    EXPECT_TRUE(plant.Service.Logged("В буфере spool.db остались записи прошлого запуска: " +
                                     std::to_string(keptByFirst) + "."));
    const TChildResult killed = plant.Service.Stop(SIGKILL, 10000);
    EXPECT_EQ(killed.Signal, SIGKILL);
    EXPECT_EQ(plant.SpoolRows("journal"), 4);
    // A minute that ended while the killed run acquired is kept too.
    const long long keptByKilled = plant.SpoolRows() - keptByFirst;
    EXPECT_GE(keptByKilled, 2);

    plant.Server.Start();
    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows() == 0 && !plant.StateMoment().empty(); }, 60000))
        << plant.Service.LogText();
    EXPECT_TRUE(HoldsEvery(plant.MinuteRows(), MinutesBetween(stopped, firstEnd)))
        << ::testing::PrintToString(plant.MinuteRows());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return plant.Journal() ==
                   std::vector<std::string>{LoadRow, StartRow, StopRow, EndRow, LoadRow, StartRow, LoadRow, StartRow};
        },
        10000))
        << ::testing::PrintToString(plant.Journal());
    // The rows of the two runs before, and the load row of this one, made before its acquisition.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return plant.Service.Logged("Записи из буфера переданы в базу: " +
                                        std::to_string(keptByFirst + keptByKilled + 1) + ".");
        },
        3000))
        << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

// A spool cut short in the middle of a page (a disk that filled, a copy
// broken off) is moved aside with one line; the service starts and stores.
TEST(SpoolAcrossRuns, TruncatedSpoolIsMovedAsideAndTheServiceRunsOn)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    {
        TSpool spool(plant.SpoolFile());
        for (int m = 0; m < 50; ++m) {
            const std::string minute = "2024-03-01 10:" + std::to_string(10 + m) + ":00";
            const std::string sql = "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '" + minute + "' , " +
                                    std::string(2000, '1') + ")";
            spool.Keep({{MinuteRowKind, minute, sql, sql}});
        }
    }
    const auto size = std::filesystem::file_size(plant.SpoolFile());
    std::filesystem::resize_file(plant.SpoolFile(), size / 2 / 4096 * 4096 + 1000);

    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 30000)) << plant.Service.LogText();
    EXPECT_TRUE(plant.StateAdvances(5000));
    EXPECT_EQ(plant.Service.CountLogged("Файл буфера spool.db поврежден ("), 1) << plant.Service.LogText();
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(plant.Home.Path()))
        aside += entry.path().filename().string().rfind("spool.db.damaged-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(aside, 1);
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

}  // namespace
