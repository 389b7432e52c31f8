#include "Plant.h"
#include "SpoolFault.h"

#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char* const LostLine = "Потеряна связь с MySQL сервером: ";
const char* const ResumedLine = "Связь с MySQL сервером восстановлена. Сохранено записей в буфере: ";
const char* const ReplayedLine = "Записи из буфера переданы в базу: ";

// The database server goes away for three minutes while the service
// stores. The cycles go on, their minute rows wait in the spool, the
// control thread tries the server about once a second without spinning, and
// the outage is told once. Once the server is back every minute of the
// outage is in pu_data, the journal is whole and in order, and setpoints
// work again.
TEST(ServerOutage, ThreeMinutesWithoutTheServerLoseNoMinute)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    ASSERT_TRUE(plant.StartStoring()) << plant.Service.LogText();
    const auto journalBefore = plant.Journal();

    const TDateTime stopped = Now();
    plant.Server.Stop();
    const double cpuBefore = plant.Service.CpuSeconds();
    // Three whole minutes kept, with the one the outage began in and the one now.
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows("minute") >= 5; }, 300000)) << plant.Service.LogText();
    const double outageCpu = plant.Service.CpuSeconds() - cpuBefore;
    ASSERT_TRUE(plant.Service.Running());
    plant.Server.Start();
    const TDateTime started = Now();

    EXPECT_TRUE(plant.StateAdvances(10000)) << plant.Service.LogText();
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows() == 0; }, 30000)) << plant.Service.LogText();
    EXPECT_TRUE(HoldsEvery(plant.MinuteRows(), MinutesBetween(stopped, started)))
        << ::testing::PrintToString(plant.MinuteRows());
    EXPECT_LT(outageCpu, 30.0);
    RecordProperty("outage_cpu_seconds", std::to_string(outageCpu));
    // The log file is written four times a second.
    EXPECT_TRUE(WaitUntil([&] { return plant.Service.CountLogged(ReplayedLine) == 1; }, 3000));
    EXPECT_EQ(plant.Service.CountLogged(LostLine), 1) << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged(ResumedLine), 1) << plant.Service.LogText();
    // The rows told as kept are the rows the replay wrote, not every keep of
    // a minute; the minute the server came back in may be stored live instead.
    const long long kept = plant.Service.NumberLoggedAfter(ResumedLine);
    const long long written = plant.Service.NumberLoggedAfter(ReplayedLine);
    EXPECT_GE(kept, written) << plant.Service.LogText();
    EXPECT_LE(kept, written + 1) << plant.Service.LogText();
    EXPECT_FALSE(plant.Service.Logged("MySQL сервер недоступен."));

    // The requests of the cycle work again: a new task is taken, journaled
    // after everything written before the outage, and written to the devices.
    plant.InsertSetpointAsOperator(1.7);
    EXPECT_TRUE(WaitUntil([&] { return !plant.SetpointWrites().empty(); }, 6000));
    auto expected = journalBefore;
    expected.push_back("Новое задание: Плотность=1.7|operator@localhost");
    EXPECT_TRUE(WaitUntil([&] { return plant.Journal() == expected; }, 3000))
        << ::testing::PrintToString(plant.Journal());

    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

// The spool's file is locked by another process while the server is away:
// the outage's rows wait in the service's memory and reach the server when
// it is back; the file's failure is told once, and its end.
TEST(ServerOutage, SpoolLockedByAnotherProcessLosesNoMinute)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    ASSERT_TRUE(plant.StartStoring()) << plant.Service.LogText();
    auto lock = LockSpool(plant.SpoolFile());

    const TDateTime stopped = Now();
    plant.Server.Stop();
    // A minute ends while the server is away, and the outage lasts a while.
    ASSERT_TRUE(WaitUntil(
        [&] { return MinutesBetween(stopped, Now()).size() >= 2 && Now() - stopped > 20.0 / 86400; }, 90000));
    plant.Server.Start();
    const TDateTime started = Now();

    ASSERT_TRUE(WaitUntil([&] { return HoldsEvery(plant.MinuteRows(), MinutesBetween(stopped, started)); }, 30000))
        << ::testing::PrintToString(plant.MinuteRows()) << plant.Service.LogText();
    EXPECT_TRUE(WaitUntil([&] { return plant.Service.Logged(ReplayedLine); }, 10000)) << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged("*** Ошибка буфера записей spool.db: database is locked"), 1)
        << plant.Service.LogText();
    const long long kept = plant.Service.NumberLoggedAfter(ResumedLine);
    const long long written = plant.Service.NumberLoggedAfter(ReplayedLine);
    EXPECT_GE(kept, written) << plant.Service.LogText();
    EXPECT_LE(kept, written + 1) << plant.Service.LogText();
    EXPECT_GE(written, 1) << plant.Service.LogText();

    lock.reset();
    EXPECT_TRUE(WaitUntil([&] { return plant.Service.Logged("Буфер записей spool.db снова принимает записи"); }, 20000))
        << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
    EXPECT_FALSE(plant.Service.Logged("потеряны при выходе")) << plant.Service.LogText();
}

}  // namespace
