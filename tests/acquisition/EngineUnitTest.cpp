// Control-thread and start-up rules that need no server: the freshness check
// and the ticks of the start-up sequence, driven one by one.
#include "ServiceFixture.h"

#include "UnusedPort.h"
#include "config/ConfigCipher.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

constexpr double Never = -1;

class FreshCheckTest : public ::testing::Test, public TServiceFixture {};

TEST_F(FreshCheckTest, OneTo90SignalsEachDeviceReadWithinFiveSeconds)
{
    struct Case {
        int signalCount;
        int staleSlot;  // -1: every slot just read
        double age;     // of the stale slot in seconds, or Never read
        bool fresh;
    };
    const Case cases[] = {
        {0, -1, 0, false}, {1, -1, 0, true},  {90, -1, 0, true},  {91, -1, 0, false},
        {5, 0, 6, false},  {5, 1, 6, false},  {5, 2, 6, false},   {5, 2, 4, true},
        {5, 3, 1e5, true},  // slot 3 belongs to no device
        {5, 1, Never, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signalCount << " signals, slot " << c.staleSlot << " " << c.age << " s");
        Parts.Signals.SignalCount = c.signalCount;
        const std::int64_t now = platform::MonotonicMs();
        for (auto& slot : Parts.Bus.LastPollMs)
            slot = now;
        if (c.staleSlot >= 0)
            Parts.Bus.LastPollMs[static_cast<std::size_t>(c.staleSlot)] =
                c.age == Never ? 0 : now - static_cast<std::int64_t>(c.age * 1000);
        EXPECT_EQ(Parts.Acquisition.FreshCheck(), c.fresh);
    }
}

class StartupSequenceTest : public ::testing::Test, public TServiceFixture {
protected:
    StartupSequenceTest()
    {
        QObject::connect(&Service, &TServiceControl::FileRead, [this] { ++FilesRead; });
        QObject::connect(&Service, &TServiceControl::SettingsShown, [this] { ++SettingsShown; });
    }
    static bool LoadFailed(const std::vector<std::string>& events)
    {
        return events.size() == 1 && events[0].rfind("Ошибка в LoadConfig: ", 0) == 0;
    }
    const std::string deadServer = "127.0.0.1:" + std::to_string(UnusedTcpPort());
    const std::vector<std::string> none;
    int FilesRead = 0;
    int SettingsShown = 0;
};

// A load that fails before its connection attempts keeps AutoStart, so it is
// loaded again after its settings were shown, and the service stays loading
// meanwhile; once the attempts themselves fail, AutoStart is cleared and the
// sequence runs out without a start.
TEST_F(StartupSequenceTest, FailedLoadIsRepeatedWhileAutoStartHolds)
{
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + deadServer + "\nPassword=0123456789\n");
    for (int tick = 1; tick <= 4; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(Service.State(), TServiceState::NotLoaded);
    EXPECT_TRUE(LoadFailed(Tick()));
    EXPECT_EQ(Service.State(), TServiceState::Loading);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(SettingsShown, 1);
    EXPECT_TRUE(Service.SettingsLoaded());
    // The same failure, once a second, is told once.
    for (int tick = 4; tick <= 7; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(SettingsShown, 2);
    EXPECT_EQ(Service.State(), TServiceState::Loading);
    EXPECT_EQ(Tick(), none);
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + deadServer + "\nPassword=" + EncryptPassword("x") + "\n");
    EXPECT_TRUE(ToldNoServer(Tick()));
    EXPECT_EQ(FilesRead, 1);
    EXPECT_FALSE(Parts.Config.AutoStart);
    EXPECT_EQ(Service.State(), TServiceState::Ready);
    for (int tick = 6; tick <= 12; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(SettingsShown, 3);
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
}

// Without AutoStart a load that failed is left alone: loaded, no repeat.
TEST_F(StartupSequenceTest, WithoutAutoStartTheLoadIsNotRepeated)
{
    PutIni("[main]\nAutoStart=0\n[MySQL]\nPassword=0123456789\n");
    for (int tick = 1; tick <= 4; ++tick)
        Tick();
    EXPECT_TRUE(LoadFailed(Tick()));
    EXPECT_EQ(Service.State(), TServiceState::Ready);
    for (int tick = 6; tick <= 12; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(SettingsShown, 1);
}

}  // namespace
