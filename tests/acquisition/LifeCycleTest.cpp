// The service's commands at the moments between its states, on the test
// server: a start during the load, settings taken while the control thread
// starts, and a service freed right after a start.
#include "EngineFixture.h"

#include "WaitUntil.h"
#include "config/Config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

namespace {

using ::testing::ElementsAre;

const char* const LoadRow = "Программа контроля загружена. | NULL";
const char* const StartRow = ">>> Запуск потока управления. <<<";

std::size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

class ServiceLifeCycle : public ::testing::Test, public TEngineFixture {
protected:
    ServiceLifeCycle() : TEngineFixture(true)
    {
        Parts.Bus.EmulJUMO = true;
        Parts.Bus.EmulITM = true;
        Parts.Bus.EmulTRM = true;
    }
    void TearDown() override { EXPECT_TRUE(StopAndWait()); }
};

// "Старт" between the connection's probe and the end of the load is carried
// out once the signal set is loaded, never under the load.
TEST_F(ServiceLifeCycle, StartDuringTheLoadRunsOnceTheSignalSetIsLoaded)
{
    PutServerIni();
    Service.StartUp();
    ASSERT_TRUE(RunEventsUntil([&] { return Service.State() == TServiceState::Loading; }, 10000));
    Service.Start();
    EXPECT_FALSE(Parts.Acquisition.ThreadsRunning());
    EXPECT_EQ(Service.State(), TServiceState::Loading);
    ASSERT_TRUE(RunEventsUntil([&] { return JournalRows().size() >= 2; }, 30000));
    EXPECT_THAT(JournalRows(), ElementsAre(LoadRow, ServiceRow(StartRow)));
    EXPECT_EQ(Service.State(), TServiceState::Running);
}

// The window with AutoStart set and a load that must be repeated: between
// the rounds the service stays loading, so "Старт" is remembered and carried
// out once a round has loaded the signal set, never beside the next round's
// reload. The set is replaced only while no worker thread runs.
TEST_F(ServiceLifeCycle, StartBetweenRepeatedLoadsWaitsForTheSignalSet)
{
    PutIni("[main]\nAutoStart=1\n[MySQL]\nPassword=0123456789\n");
    Service.StartUp();
    ASSERT_TRUE(RunEventsUntil([&] { return Service.SettingsLoaded(); }, 10000));
    EXPECT_EQ(Service.State(), TServiceState::Loading);
    EXPECT_TRUE(Service.Start());
    RunEventsUntil([] { return false; }, 600);
    EXPECT_FALSE(Parts.Acquisition.ThreadsRunning()) << "started over a set the next round replaces";

    PutServerIni();
    PutIni("[main]\nAutoStart=1\n" + IniText().substr(IniText().find("[MySQL]")));
    ASSERT_TRUE(RunEventsUntil([&] { return Service.State() == TServiceState::Running; }, 30000));
    EXPECT_GT(Parts.Signals.SignalCount, 0);
    const TOutcome refused = Parts.Loader.ReloadSignals();
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("потоки приема"), std::string::npos) << refused.Reason();
}

// An ended service refuses every command with its own words, not with the
// words of a load.
TEST_F(ServiceLifeCycle, EndedServiceRefusesWithItsOwnText)
{
    LoadAsAtStart();
    Service.Exit(TExitReason::Operator);
    ASSERT_EQ(Service.State(), TServiceState::Ended);
    const std::string ended = "Программа завершает работу, команда не выполнена.";
    EXPECT_EQ(Service.Start().Reason(), ended);
    EXPECT_EQ(Service.Stop().Reason(), ended);
    EXPECT_EQ(Service.SaveSettings().Reason(), ended);
    EXPECT_EQ(Service.TakeSettings([](TConfig&) { return true; }).Reason(), ended);
    std::string applied;
    QObject::connect(&Service, &TServiceControl::CalibrationApplied,
                     [&](const TOutcome& outcome) { applied = outcome.Reason(); });
    Service.ApplyCalibration();
    EXPECT_EQ(applied, ended);
    EXPECT_FALSE(Parts.Acquisition.ThreadsRunning());
}

// The window takes the settings page while the control thread starts and
// opens its lines: the thread works on its own copy of the port names.
TEST_F(ServiceLifeCycle, SettingsTakenWhileTheControlThreadStartsAreNotShared)
{
    Parts.Bus.EmulJUMO = false;
    Parts.Bus.EmulTRM = false;
    LoadAsAtStart();
    for (int round = 0; round < 3; ++round) {
        Service.Start();
        for (int change = 0; change < 50; ++change)
            EXPECT_TRUE(Service.TakeSettings([&](TConfig& config) {
                config.JUMO_PortName = "/dev/vireya-absent-" + std::to_string(change);
                config.TRM_PortName = config.JUMO_PortName;
                return true;
            }));
        ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.RunStartTime.load() > 0; }, 15000));
        Service.Stop();
        ASSERT_TRUE(RunEventsUntil([&] { return Service.State() == TServiceState::Ready; }, 15000));
        Parts.Acquisition.RunStartTime = 0;
    }
}

// An acquisition never started in this run: the load's row and the exit's
// row still reach the journal, through the loaded connection parameters.
TEST_F(ServiceLifeCycle, JournalRowsOfARunWithoutAcquisitionReachTheTableAtExit)
{
    LoadAsAtStart();
    Service.Exit(TExitReason::Operator);
    EXPECT_THAT(JournalRows(), ElementsAre(LoadRow, "*** Завершение работы по команде оператора *** | NULL"));
}

// Before the settings are shown they are not taken, and the file is not written.
TEST_F(ServiceLifeCycle, SettingsAreNotTakenBeforeTheyAreLoaded)
{
    PutServerIni();
    const std::string before = IniText();
    bool called = false;
    EXPECT_FALSE(Service.TakeSettings([&](TConfig&) { return called = true; }));
    EXPECT_FALSE(Service.SaveSettings());
    Service.Exit(TExitReason::Signal);
    EXPECT_FALSE(called);
    EXPECT_EQ(IniText(), before);
    EXPECT_EQ(Service.State(), TServiceState::Ended);
}

struct TFreeCase {
    const char* Name;
    bool StopFirst;
    friend void PrintTo(const TFreeCase& c, std::ostream* out) { *out << c.Name; }
};

class FreedAfterStart : public ::testing::TestWithParam<TFreeCase>, public TEngineFixture {
protected:
    FreedAfterStart() : TEngineFixture(true) {}
};

// A stop, or the service's end, right after a start still sees the thread
// that start made, and the service is freed only after every thread ended.
TEST_P(FreedAfterStart, LeavesNoThreadRunning)
{
    // A first thread makes the sanitizers' own helper threads exist before the count.
    std::thread([] {}).join();
    const std::size_t threadsBefore = ThreadCount();
    {
        TServiceParts parts;
        TReceptionService service(parts, {});
        Db.Configure(parts.Storage.SQLConnectionUser);
        parts.Storage.SQLConnectionUser.Connect();
        parts.Bus.EmulJUMO = true;
        parts.Bus.EmulITM = true;
        parts.Bus.EmulTRM = true;
        ASSERT_TRUE(parts.Acquisition.StartAcquisition());
        EXPECT_TRUE(parts.Acquisition.ThreadsRunning());
        if (GetParam().StopFirst)
            service.Stop();
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, 15000))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(Moments, FreedAfterStart,
                         ::testing::Values(TFreeCase{"StopThenFree", true}, TFreeCase{"FreeAtOnce", false}),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
