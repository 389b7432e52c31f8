// Control-thread and start-up rules that need no server: the freshness check
// and the ticks of the start-up sequence, driven one by one.
#include "ServiceFixture.h"

#include "UnusedPort.h"
#include "config/ConfigCipher.h"

#include <gtest/gtest.h>

namespace {

constexpr double Second = 1.0 / 86400;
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
        Service.Signals.SignalCount = c.signalCount;
        const TDateTime now = Now();
        for (auto& slot : Service.Bus.LastPollTime)
            slot = now;
        if (c.staleSlot >= 0)
            Service.Bus.LastPollTime[static_cast<std::size_t>(c.staleSlot)] = c.age == Never ? 0 : now - c.age * Second;
        EXPECT_EQ(Service.Acquisition.FreshCheck(), c.fresh);
    }
}

class StartupSequenceTest : public ::testing::Test, public TServiceFixture {
protected:
    // One tick of the 250 ms timer; the events it logged.
    std::vector<std::string> Tick()
    {
        Service.TimerUpdateTimer();
        return TakeEvents();
    }
    const std::string deadServer = "127.0.0.1:" + std::to_string(UnusedTcpPort());
    const std::vector<std::string> none;
    const std::vector<std::string> loadFailed{"Ошибка в LoadConfig"};
    const std::vector<std::string> noServer{"Не могу подключиться к MySQL cерверу."};
};

// A load that fails before its connection attempts keeps AutoStart, so tick 7
// goes back to 3 and tick 5 loads again; once the attempts themselves fail,
// AutoStart is cleared and the sequence runs out without a start.
TEST_F(StartupSequenceTest, FailedLoadIsRepeatedFromTick3WhileAutoStartHolds)
{
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + deadServer + "\nPassword=0123456789\n");
    for (int tick = 1; tick <= 4; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(Tick(), loadFailed);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Service.StartupTick, 3);
    // The same failure, once a second, is told once.
    for (int tick = 4; tick <= 7; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    EXPECT_EQ(Service.StartupTick, 3);
    EXPECT_EQ(Tick(), none);
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + deadServer + "\nPassword=" + EncryptPassword("x") + "\n");
    EXPECT_EQ(Tick(), noServer);
    EXPECT_EQ(Service.StartupTick, 5);
    EXPECT_FALSE(Service.Config.AutoStart);
    for (int tick = 6; tick <= 9; ++tick)
        EXPECT_EQ(Tick(), none) << tick;
    for (int extra = 0; extra < 3; ++extra) {
        EXPECT_EQ(Tick(), none);
        EXPECT_EQ(Service.StartupTick, 10);
    }
    EXPECT_FALSE(Service.Acquisition.ControlRunFlag);
}

TEST_F(StartupSequenceTest, BusyTickDoesNothing)
{
    Service.StartupTick = 4;
    Service.UpdateBusy = true;
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Service.StartupTick, 4);
    Service.UpdateBusy = false;
    PutIni("[MySQL]\nComp=" + deadServer + "\n");
    EXPECT_EQ(Tick(), noServer);
    EXPECT_FALSE(Service.UpdateBusy);
}

// Without AutoStart a closed connection at tick 7 is left alone.
TEST_F(StartupSequenceTest, WithoutAutoStartTick7DoesNotRepeat)
{
    PutIni("[main]\nAutoStart=0\n[MySQL]\nPassword=0123456789\n");
    Service.StartupTick = 4;
    EXPECT_EQ(Tick(), loadFailed);
    Tick();
    Tick();
    EXPECT_EQ(Service.StartupTick, 7);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Tick(), none);
    EXPECT_EQ(Service.StartupTick, 9);
}

}  // namespace
