// The control thread in this process: the demo plant on a fresh database,
// both lines on simulators or all devices emulated, the test thread serving
// the SQL timers as the GUI thread does.
#include "EngineFixture.h"

#include "DevsimLine.h"
#include "UnusedPort.h"
#include "config/ConfigCipher.h"
#include "db/LoadSignals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using ::testing::ElementsAre;

// The demo plant's registers with constant values.
const char* const Line1Map = R"(1 53 float32 12
1 55 float32 60
3 53 float32 40
3 55 float32 55
1 35 int16 500
1 61 float32 1.8
2 10 float32 400
2 12 int16 5000
)";
const char* const Line2Map = R"(1 4 float32 45
1 6 float32 30
)";

const char* const StartRow = ">>> Запуск потока управления. <<<";
const char* const EndRow = "<<< Поток управления остановлен. >>>";
const char* const ReconnectFailed = "Не могу подключиться к MySQL серверу.";
const char* const ServerGone = "MySQL сервер недоступен.";

class AcquisitionTest : public ::testing::Test, public TEngineFixture {
protected:
    AcquisitionTest() : TEngineFixture(true) {}
    void TearDown() override { EXPECT_TRUE(StopAndWait()); }

    void EmulateAll()
    {
        Service.Bus.EmulJUMO = true;
        Service.Bus.EmulITM = true;
        Service.Bus.EmulTRM = true;
    }
    // Starts the acquisition and serves it until its first cycle has stored
    // the state record. A cycle whose requests are lost with the connection
    // waits out each one, so the tests that cut it wait for this first; and
    // until the thread has started up, it may still set the work
    // connection's parameters over the ones a test gives. The count starts
    // from nothing, since a row stored by an earlier start proves nothing.
    void StartAndStore()
    {
        Service.Acquisition.CycleCount = 0;
        ASSERT_TRUE(Service.Acquisition.StartAcquisition());
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return Service.Acquisition.CycleCount >= 2 && Number("select count(*) Rez from last_state") == 1;
            },
            15000));
    }
    // Ends every connection to the test database but the checking one.
    void KillConnections()
    {
        for (const auto& id : Texts("select id from information_schema.processlist where db='" +
                                    Db.Name() + "' and id <> connection_id()"))
            Db.Admin().Execute("kill " + id);
    }
    // The work connection's server becomes one that refuses every connect.
    void PointWorkAtDeadServer()
    {
        SetConnectionParam(Service.SQLConnectionWork, "HostName",
                           "127.0.0.1:" + std::to_string(UnusedTcpPort()));
    }
    static std::vector<std::string> Reconnections(const std::vector<std::string>& events)
    {
        std::vector<std::string> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                     [](const std::string& e) { return e == ReconnectFailed || e == ServerGone; });
        return found;
    }
};

TEST_F(AcquisitionTest, FailedProbeStartsNoThread)
{
    struct Case {
        const char* name;
        std::function<void()> breakDatabase;
    };
    const Case cases[] = {
        {"user connection closed", [&] { Service.SQLConnectionUser.Disconnect(); }},
        {"no pu_data", [&] {
             Service.SQLConnectionUser.Connect();
             Db.Admin().Execute("drop table pu_data");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakDatabase();
        Service.Bus.StopFlag = true;
        EXPECT_FALSE(Service.Acquisition.StartAcquisition());
        RunEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(Service.Acquisition.ControlRunFlag);
        EXPECT_TRUE(Service.Bus.StopFlag);
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(Service.SqlWork.QueueCount(), 0u);
    }
}

// A second start while the thread runs changes nothing; the end path writes
// its row, and the row is in control_log once the thread has ended.
TEST_F(AcquisitionTest, StartTwiceRunsOneThreadWhoseEndRowReachesTheJournal)
{
    EmulateAll();
    EXPECT_TRUE(Service.Acquisition.StartAcquisition());
    EXPECT_TRUE(Service.Acquisition.StartAcquisition());
    StartAndStore();
    EXPECT_TRUE(Service.Acquisition.StartAcquisition());
    EXPECT_TRUE(StopAndWait());
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow)));
    EXPECT_FALSE(Service.SQLConnectionWork.Connected());
}

// "Стоп" followed at once by "Старт": the ending thread is let finish, and a
// new one takes over, so the acquisition runs afterwards.
TEST_F(AcquisitionTest, StopThenStartAtOnceLeavesTheAcquisitionRunning)
{
    EmulateAll();
    StartAndStore();
    Service.StartupTick = 10;
    Service.StartUp();
    Service.Acquisition.RequestStop();
    EXPECT_TRUE(Service.Acquisition.StartAcquisition());
    const int cycles = Service.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil([&] { return Service.Acquisition.CycleCount > cycles + 1; }, 15000));
    EXPECT_TRUE(Service.Acquisition.ControlRunFlag);
    EXPECT_TRUE(StopAndWait());
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow), ServiceRow(StartRow),
                                           ServiceRow(EndRow)));
}

// The demo plant's two lines on simulators.
class AcquisitionOnLines : public AcquisitionTest {
protected:
    AcquisitionOnLines()
    {
        Service.Config.JUMO_PortName = line1.MasterPort();
        Service.Config.TRM_PortName = line2.MasterPort();
        Service.Config.JUMO_PortSpeed = 9600;
        Service.Config.TRM_PortSpeed = 9600;
    }
    TDevsimLine line1{Line1Map}, line2{Line2Map};
};

TEST_F(AcquisitionOnLines, CalibratedValuesReachTheStateRecordFromBothLines)
{
    StartAndStore();
    const std::string state = "select concat_ws(' ', PLS, AR1, G41, G_1T1, T1) from last_state";
    EXPECT_TRUE(RunEventsUntil([&] { return Texts(state) == std::vector<std::string>{"1.9 50 100 500 45"}; }, 15000))
        << Texts(state).at(0);
    // A pass that the stop cuts short counts as failed, so the count is taken before it.
    for (const auto& errors : Service.Bus.PollErrors)
        EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(StopAndWait());
    EXPECT_TRUE(TakeEvents().empty());
}

// Twenty silent signals make a bus pass of about nine seconds.
class AcquisitionWithSilentSignals : public AcquisitionOnLines {
protected:
    AcquisitionWithSilentSignals()
    {
        std::string rows;
        for (int i = 0; i < 20; ++i)
            rows += std::string(rows.empty() ? "" : ", ") + "('JUMO', 'S" + std::to_string(i) + "', 9, " +
                    std::to_string(2 * i + 1) + ", 1, 1, 0, 'READ')";
        Db.Admin().Execute("insert into `signal` values " + rows);
        LoadSignals(Service.SQLConnectionUser, Service.Signals);
    }
    // Started, with line 1 inside its long pass.
    void StartIntoALongPass()
    {
        ASSERT_TRUE(Service.Acquisition.StartAcquisition());
        const int passes = Service.Bus.jumo_cycle_count;
        ASSERT_TRUE(RunEventsUntil([&] { return Service.Bus.jumo_cycle_count > passes; }, 15000));
        ASSERT_TRUE(Service.Bus.JumoRunFlag);
    }
};

// The stop ends the pass after the exchange in progress; each port is closed
// only once its thread has left its loop, and the end row is still written.
TEST_F(AcquisitionWithSilentSignals, StopEndsALongPassWithinItsWaitAndClosesThePortsAfterTheThreads)
{
    TBusState& bus = Service.Bus;
    StartIntoALongPass();
    std::atomic<bool> done{false}, closedUnderThread{false};
    std::thread watcher([&] {
        const TModBUS& jumo = *bus.JumoBus;
        const TModBUS& trm = *bus.TrmBus;
        while (!done) {
            if ((!jumo.Connected && bus.JumoRunFlag) || (!trm.Connected && bus.TrmRunFlag))
                closedUnderThread = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(StopAndWait());
    done = true;
    watcher.join();
    EXPECT_FALSE(closedUnderThread);
    EXPECT_FALSE(bus.JumoBus->Connected);
    EXPECT_FALSE(bus.TrmBus->Connected);
    EXPECT_EQ(JournalRows().back(), ServiceRow(EndRow));
}

// A start that comes while the stopped threads are still ending is carried
// out by the 250 ms timer once they have ended: every "Старт" leads to
// running acquisition.
TEST_F(AcquisitionWithSilentSignals, StartWhileTheThreadsEndIsCarriedOutOnceTheyHaveEnded)
{
    StartIntoALongPass();
    Service.StartupTick = 10;
    Service.StartUp();
    Service.Bus.StopFlag = true;
    EXPECT_TRUE(Service.Acquisition.StartAcquisition());
    EXPECT_TRUE(Service.Acquisition.StartIsPending());
    EXPECT_TRUE(RunEventsUntil([&] { return JournalRows().size() == 3; }, 15000));
    EXPECT_TRUE(RunEventsUntil([&] { return Service.Bus.JumoRunFlag && Service.Acquisition.ControlRunFlag; }, 15000));
    EXPECT_FALSE(Service.Acquisition.StartIsPending());
    EXPECT_FALSE(Service.Bus.StopFlag);
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow), ServiceRow(StartRow)));

    // A stop drops a start that is still remembered.
    Service.Bus.StopFlag = true;
    Service.Acquisition.StartAcquisition();
    EXPECT_TRUE(StopAndWait());
    EXPECT_FALSE(Service.Acquisition.StartIsPending());
    RunEventsUntil([] { return false; }, 600);
    EXPECT_FALSE(Service.Acquisition.ControlRunFlag);
}

TEST_F(AcquisitionTest, LostWorkConnectionIsReopenedSilently)
{
    EmulateAll();
    StartAndStore();
    const std::vector<std::string> before = Texts("select id from information_schema.processlist where db='" +
                                                  Db.Name() + "' and id <> connection_id()");
    KillConnections();
    const int cycles = Service.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            const auto now = Texts("select id from information_schema.processlist where db='" + Db.Name() +
                                   "' and id <> connection_id()");
            return Service.Acquisition.CycleCount >= cycles + 3 && now.size() == 1 &&
                   std::find(before.begin(), before.end(), now[0]) == before.end();
        },
        15000));
    EXPECT_TRUE(Reconnections(TakeEvents()).empty());
    EXPECT_EQ(Service.Acquisition.ReconnectFailCount.load(), 0);
}

// Each failed reconnection is an event and a count, a second apart, and no
// cycle runs; once the server answers again the cycles resume.
TEST_F(AcquisitionTest, FailedReconnectionsAreCountedUntilTheServerAnswers)
{
    EmulateAll();
    StartAndStore();
    const auto params = Service.SQLConnectionWork.Params();
    PointWorkAtDeadServer();
    KillConnections();
    ASSERT_TRUE(RunEventsUntil([&] { return Service.Acquisition.ReconnectFailCount >= 1; }, 15000));
    const int cycles = Service.Acquisition.CycleCount;
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunEventsUntil([&] { return Service.Acquisition.ReconnectFailCount >= 2; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(900));
    EXPECT_EQ(Service.Acquisition.CycleCount.load(), cycles);

    Service.SQLConnectionWork.SetParams(params);
    ASSERT_TRUE(RunEventsUntil([&] { return Service.Acquisition.CycleCount >= cycles + 2; }, 10000));
    const int failures = Service.Acquisition.ReconnectFailCount;
    EXPECT_EQ(Reconnections(TakeEvents()), std::vector<std::string>(static_cast<std::size_t>(failures), ReconnectFailed));
    EXPECT_TRUE(Service.Acquisition.ControlRunFlag);
}

// Past 300 failures counted since the program started, the next failure ends
// the control thread and, through StopFlag, both bus threads.
TEST_F(AcquisitionTest, FailureAfterMoreThan300EndsTheAcquisition)
{
    struct Case {
        int counted, failures;
    };
    for (const Case c : {Case{300, 2}, Case{301, 1}}) {
        SCOPED_TRACE(c.counted);
        EmulateAll();
        Service.SQLConnectionUser.Connect();
        StartAndStore();
        Service.Acquisition.ReconnectFailCount = c.counted;
        PointWorkAtDeadServer();
        TakeEvents();
        KillConnections();
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return !Service.Acquisition.ControlRunFlag && !Service.Bus.JumoRunFlag && !Service.Bus.TrmRunFlag;
            },
            // A request of the cycle in progress may wait out its 5.5 s on the lost connection.
            30000));
        std::vector<std::string> expected(static_cast<std::size_t>(c.failures), ReconnectFailed);
        expected.push_back(ServerGone);
        EXPECT_EQ(Reconnections(TakeEvents()), expected);
        EXPECT_EQ(Service.Acquisition.ReconnectFailCount.load(), c.counted + c.failures);
        EXPECT_TRUE(Service.Bus.StopFlag);
    }
}

TEST_F(AcquisitionTest, Tick9StartsTheAcquisitionWhenAutoStartIsSet)
{
    Service.SQLConnectionUser.Disconnect();
    const std::string jumoPort = (Home / "ttyJ").string(), trmPort = (Home / "ttyT").string();
    PutIni("[main]\nAutoStart=1\nJUMO_PortName=" + jumoPort + "\nTRM_PortName=" + trmPort + "\n[MySQL]\nComp=" +
           TTestDatabase::ServerAddress() + "\nLogin=" + TTestDatabase::User() +
           "\nPassword=" + EncryptPassword(TTestDatabase::Password()) + "\n");
    const std::vector<std::string> none;
    for (int tick = 1; tick <= 8; ++tick) {
        Service.TimerUpdateTimer();
        EXPECT_EQ(TakeEvents(), tick == 5 ? std::vector<std::string>{"Подключение к MySQL произведено успешно."} : none)
            << tick;
    }
    EXPECT_FALSE(Service.Acquisition.ControlRunFlag);
    Service.TimerUpdateTimer();
    EXPECT_TRUE(RunEventsUntil([&] { return JournalRows().size() == 2; }));
    EXPECT_THAT(JournalRows(), ElementsAre("Программа контроля загружена. | NULL", ServiceRow(StartRow)));
    std::vector<std::string> events;
    RunEventsUntil([&] {
        for (auto& event : TakeEvents())
            events.push_back(event);
        return events.size() >= 3;
    });
    EXPECT_THAT(events, ElementsAre("->> Автозапуск контроля аппаратуры <<--",
                                          "JUMO: Не могу подключить порт " + jumoPort,
                                          "TRM: Не могу подключить порт " + trmPort));
    EXPECT_TRUE(Service.Acquisition.ControlRunFlag);
}

}  // namespace
