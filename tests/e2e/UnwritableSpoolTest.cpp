// The spool's file is locked by another process while the database server
// is away: the outage's rows wait in the service's memory and reach the
// server when it is back.
#include "Plant.h"
#include "SpoolFault.h"

#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char* const ResumedLine = "Связь с MySQL сервером восстановлена. Сохранено записей в буфере: ";
const char* const ReplayedLine = "Записи из буфера переданы в базу: ";

TEST(UnwritableSpool, LockedThroughAnOutageLosesNoMinute)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Main["MaxWriteCount"] = "0";
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.MinuteRows().empty(); }, 30000)) << plant.Service.LogText();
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
