// The control thread in this process: the demo plant on a fresh database,
// both lines on simulators or all devices emulated, the test thread serving
// the SQL timers as the GUI thread does.
#include "EngineFixture.h"

#include "DevsimLine.h"
#include "UnusedPort.h"
#include "acquisition/ServiceSnapshot.h"
#include "config/ConfigCipher.h"
#include "db/LoadSignals.h"
#include "eventlog/Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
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
const char* const LostLine = "Потеряна связь с MySQL сервером: ";
const char* const ResumedLine = "Связь с MySQL сервером восстановлена. Сохранено записей в буфере: ";
const char* const ReplayedLine = "Записи из буфера переданы в базу: ";
const char* const ServerGone = "MySQL сервер недоступен.";

class AcquisitionTest : public ::testing::Test, public TEngineFixture {
protected:
    explicit AcquisitionTest(const TServiceOptions& options = {}) : TEngineFixture(true, options) {}
    void TearDown() override { EXPECT_TRUE(StopAndWait()); }

    void EmulateAll()
    {
        Parts.Bus.EmulJUMO = true;
        Parts.Bus.EmulITM = true;
        Parts.Bus.EmulTRM = true;
    }
    // Starts the acquisition and serves it until its first cycle has stored
    // the state record. A cycle whose requests are lost with the connection
    // waits out each one, so the tests that cut it wait for this first; and
    // until the thread has started up, it may still set the work
    // connection's parameters over the ones a test gives. The count starts
    // from nothing, since a row stored by an earlier start proves nothing.
    void StartAndStore()
    {
        Parts.Acquisition.CycleCount = 0;
        ASSERT_TRUE(Parts.Acquisition.StartAcquisition());
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return Parts.Acquisition.CycleCount >= 2 && Number("select count(*) Rez from last_state") == 1;
            },
            15000));
    }
    // Ends every connection to the test database but the checking one.
    void KillConnections()
    {
        for (const auto& id : Texts("select id from information_schema.processlist where db='" +
                                    Db.Name() + "' and id <> connection_id()"))
            try {
                Db.Admin().Execute("kill " + id);
            } catch (const ESqlError&) {
                // That session ended by itself between the list and the kill.
            }
    }
    // The work connection's server becomes one that refuses every connect.
    void PointWorkAtDeadServer()
    {
        SetConnectionParam(Parts.Storage.SQLConnectionWork, "HostName",
                           "127.0.0.1:" + std::to_string(UnusedTcpPort()));
    }
    // The lines that tell an outage, each cut to the words it starts with;
    // with `replayed`, the line of the kept rows written.
    static std::vector<std::string> Outages(const std::vector<std::string>& events, bool replayed = false)
    {
        std::vector<std::string> found;
        const std::vector<std::string> starts =
            replayed ? std::vector<std::string>{ReplayedLine}
                     : std::vector<std::string>{LostLine, ResumedLine, ServerGone};
        for (const auto& e : events)
            for (const auto& start : starts)
                if (e.rfind(start, 0) == 0)
                    found.push_back(start);
        return found;
    }
    // Every event of the test so far.
    const std::vector<std::string>& Events()
    {
        for (auto& e : TakeEvents())
            Seen.push_back(std::move(e));
        return Seen;
    }
    std::vector<std::string> Seen;
};

TEST_F(AcquisitionTest, FailedProbeStartsNoThread)
{
    struct Case {
        const char* name;
        std::function<void()> breakDatabase;
    };
    const Case cases[] = {
        {"user connection closed", [&] { Parts.Storage.SQLConnectionUser.Disconnect(); }},
        {"no pu_data", [&] {
             Parts.Storage.SQLConnectionUser.Connect();
             Db.Admin().Execute("drop table pu_data");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakDatabase();
        Parts.Bus.StopFlag = true;
        EXPECT_FALSE(Parts.Acquisition.StartAcquisition());
        RunEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
        EXPECT_TRUE(Parts.Bus.StopFlag);
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
    }
}

// A second start while the thread runs is refused and changes nothing; the
// end path writes its row, and the row is in control_log once the thread has
// ended.
TEST_F(AcquisitionTest, StartTwiceRunsOneThreadWhoseEndRowReachesTheJournal)
{
    EmulateAll();
    StartAndStore();
    EXPECT_FALSE(Parts.Acquisition.StartAcquisition());
    EXPECT_TRUE(StopAndWait());
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow)));
    EXPECT_FALSE(Parts.Storage.SQLConnectionWork.Connected());
}

// "Стоп" followed at once by "Старт": the ending thread is let finish, and a
// new one takes over, so the acquisition runs afterwards.
TEST_F(AcquisitionTest, StopThenStartAtOnceLeavesTheAcquisitionRunning)
{
    EmulateAll();
    StartAndStore();
    Parts.Life.MarkLoaded();
    Service.StartUp();
    EXPECT_TRUE(Service.Stop());
    EXPECT_TRUE(Service.Start());
    const int cycles = Parts.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.CycleCount > cycles + 1; }, 15000));
    EXPECT_TRUE(Parts.Acquisition.ControlRunFlag);
    EXPECT_TRUE(StopAndWait());
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow), ServiceRow(StartRow),
                                           ServiceRow(EndRow)));
}

// The demo plant's two lines on simulators.
class AcquisitionOnLines : public AcquisitionTest {
protected:
    AcquisitionOnLines()
    {
        Parts.Config.JUMO_PortName = line1.MasterPort();
        Parts.Config.TRM_PortName = line2.MasterPort();
        Parts.Config.JUMO_PortSpeed = 9600;
        Parts.Config.TRM_PortSpeed = 9600;
    }
    // The writes line 1's simulator logged, as "slave register value".
    std::vector<std::string> Line1Writes() const
    {
        std::vector<std::string> lines;
        std::istringstream in(line1.Writes());
        for (std::string stamp, rest; in >> stamp && std::getline(in, rest);)
            lines.push_back(rest.substr(1));
        return lines;
    }
    void InsertTask(const char* value)
    {
        Db.Admin().Execute(std::string("insert into control_vector values (now(), 'op', ") + value + ")");
    }
    // Line 1 served from `map` from now on, with the simulator's `faults`.
    void RestartLine1(const std::string& map, std::vector<std::string> faults = {})
    {
        WriteFileText(line1.MapFile(), map);
        line1.RestartSimulator(std::move(faults));
    }
    std::string State(const char* columns)
    {
        return Texts(std::string("select concat_ws(' ', ") + columns + ") from last_state").at(0);
    }

    TDevsimLine line1{Line1Map}, line2{Line2Map};
};

// Line 1's map with some of its lines replaced, each pair as (line, by).
std::string Line1MapWith(std::initializer_list<std::pair<std::string, std::string>> changes)
{
    std::string map = Line1Map;
    for (const auto& [line, by] : changes)
        map.replace(map.find(line), line.size(), by);
    return map;
}

const std::pair<std::string, std::string> DenserSuspension{"1 53 float32 12", "1 53 float32 20"};

// The simulator logs a written value with "%.9g".
std::string Written(const char* slaveAndRegister, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %.9g", slaveAndRegister, static_cast<double>(value));
    return text;
}

TEST_F(AcquisitionOnLines, CalibratedValuesReachTheStateRecordFromBothLines)
{
    StartAndStore();
    const std::string state = "select concat_ws(' ', PLS, AR1, G41, G_1T1, T1) from last_state";
    EXPECT_TRUE(RunEventsUntil([&] { return Texts(state) == std::vector<std::string>{"1.9 50 100 500 45"}; }, 15000))
        << Texts(state).at(0);
    // G_1T1 is not averaged, and its period record carries its instantaneous value.
    const std::string period = "select concat_ws(' ', PLS, G41, G_1T1) from pu_data";
    EXPECT_TRUE(RunEventsUntil([&] { return Texts(period) == std::vector<std::string>{"1.9 100 500"}; }, 15000))
        << Texts(period).at(0);
    // A pass that the stop cuts short counts as failed, so the count is taken before it.
    for (const auto& errors : Parts.Bus.PollErrors)
        EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(StopAndWait());
    EXPECT_TRUE(TakeEvents().empty());
}

// "Стоп" and "Старт" while a setpoint is still being written: every write,
// before and after, carries the operator's value; the acquisition's start
// clears the frames, never the setpoint on its way to the controller.
TEST_F(AcquisitionOnLines, SetpointPendingAcrossStopAndStartIsWrittenAsGiven)
{
    Parts.Config.MaxWriteCount = 5;
    StartAndStore();
    InsertTask("1.7");
    ASSERT_TRUE(RunEventsUntil([&] { return !Line1Writes().empty(); }, 15000));
    ASSERT_TRUE(StopAndWait());
    ASSERT_TRUE(Parts.Bus.SetpointWrite.SetpointPending);
    ASSERT_TRUE(Parts.Acquisition.StartAcquisition());
    EXPECT_TRUE(RunEventsUntil([&] { return !Parts.Bus.SetpointWrite.SetpointPending; }, 30000));
    // The simulator logs a write just after its reply.
    RunEventsUntil([&] { return Line1Writes().size() >= 6; });
    EXPECT_EQ(Line1Writes(), std::vector<std::string>(6, Written("1 61", 1.7f)));
}

// A controller that refuses every write (exception 4): the setpoint is not
// counted as written; after ten passes the journal, the event log and the
// state page say it did not reach the controller. Once the controller takes
// writes again, the setpoint goes out MaxWriteCount + 1 times and that is
// journaled too.
TEST_F(AcquisitionOnLines, SetpointTheControllerRefusesIsToldAndWrittenOnceItIsTaken)
{
    Parts.Config.MaxWriteCount = 2;
    RestartLine1(Line1Map, {"--refuse-writes", "1"});
    StartAndStore();
    TakeEvents();
    InsertTask("1.65");
    const std::string unreached = "Задание не дошло до регулятора: Плотность=" + FloatToText(1.65);
    auto journaled = [&](const std::string& text) {
        const auto rows = JournalRows();
        return std::find(rows.begin(), rows.end(), ServiceRow(text)) != rows.end();
    };
    ASSERT_TRUE(RunEventsUntil([&] { return journaled(unreached); }, 40000));
    EXPECT_TRUE(TakeSnapshot(Parts, TPuFrame::Instant).SetpointUnreached);
    const auto events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), unreached + " (Неожиданный ответ)"), 1);
    EXPECT_TRUE(Parts.Bus.SetpointWrite.SetpointPending);
    EXPECT_TRUE(Line1Writes().empty());

    RestartLine1(Line1Map);
    const std::string reached = "Задание дошло до регулятора после сбоя: Плотность=" + FloatToText(1.65);
    EXPECT_TRUE(RunEventsUntil([&] { return journaled(reached) && !Parts.Bus.SetpointWrite.SetpointPending; },
                               30000));
    EXPECT_FALSE(TakeSnapshot(Parts, TPuFrame::Instant).SetpointUnreached);
    RunEventsUntil([&] { return Line1Writes().size() >= 3; });
    EXPECT_EQ(Line1Writes(), std::vector<std::string>(3, Written("1 61", 1.65f)));
}

// A fault inside a worker thread ends the whole run as a stop would, and says
// so: every thread ends, the end row is journaled, the snapshot keeps the
// text, and the acquisition stays wanted, so the watchdog is no longer fed.
TEST_F(AcquisitionOnLines, AFaultInABusThreadEndsTheRunVisibly)
{
    RestartLine1(Line1Map, {"--refuse-writes", "1"});
    // The journal's side of an unconfirmed setpoint fails, on bus thread A.
    Parts.Bus.JournalSetpointNews = [](const std::string&) { throw std::runtime_error("journal broken"); };
    StartAndStore();
    InsertTask("1.65");
    ASSERT_TRUE(RunEventsUntil([&] { return !Parts.Acquisition.ThreadsRunning(); }, 40000));
    EXPECT_EQ(JournalRows().back(), ServiceRow(EndRow));
    EXPECT_EQ(TakeSnapshot(Parts, TPuFrame::Instant).ThreadFault,
              "Поток опроса A завершился из-за ошибки: journal broken. Прием остановлен.");
    EXPECT_TRUE(Parts.Acquisition.IsWanted());
    EXPECT_FALSE(Parts.Bus.JumoRunFlag || Parts.Bus.TrmRunFlag || Parts.Acquisition.ControlRunFlag);
}

// Noise on the line: AR1's replies come with a flipped bit under the CRC of
// the true reply (500 would read 16884, stored as 1688.4). None is taken;
// AR1 keeps its last good value while the other signals go on.
TEST_F(AcquisitionOnLines, FlippedBitUnderAStaleCrcIsNeverStored)
{
    StartAndStore();
    const char* const columns = "PLS, AR1, G41";
    ASSERT_TRUE(RunEventsUntil([&] { return State(columns) == "1.9 50 100"; }, 15000));
    RestartLine1(Line1MapWith({DenserSuspension}), {"--flip-bit", "1:35"});
    std::set<std::string> seen;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            seen.insert(State(columns));
            return seen.contains("2.5 50 100");
        },
        15000));
    const int cycles = Parts.Acquisition.CycleCount;
    RunEventsUntil([&] {
        seen.insert(State(columns));
        return Parts.Acquisition.CycleCount >= cycles + 3;
    });
    EXPECT_THAT(seen, ::testing::IsSubsetOf({"1.9 50 100", "2.5 50 100"}));
    EXPECT_EQ(Texts("select count(*) from pu_data where AR1 > 100").at(0), "0");
    const auto events = TakeEvents();
    EXPECT_GE(std::count(events.begin(), events.end(), "Сбой чтения сигнала AR1"), 3);
}

// A register that answers NaN fails its own signal only: TNK23 keeps its last
// value (60 is 30 after calibration), named once in the event log, and
// every other signal is stored each cycle.
TEST_F(AcquisitionOnLines, RegisterAnsweringNaNLeavesTheOtherSignalsStored)
{
    StartAndStore();
    ASSERT_TRUE(RunEventsUntil([&] { return State("PLS, TNK23") == "1.9 30"; }, 15000));
    RestartLine1(Line1MapWith({DenserSuspension, {"1 55 float32 60", "1 55 float32 nan"}}));
    const int errors = Parts.Acquisition.ErrorCount;
    const int cycles = Parts.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil(
        [&] { return State("PLS, TNK23") == "2.5 30" && Parts.Acquisition.CycleCount >= cycles + 6; },
        20000));
    EXPECT_LT(Parts.Acquisition.ErrorCount - errors, 2) << "a failed cycle at most, while the simulator restarted";
    EXPECT_EQ(Texts("select TNK23 from pu_data").at(0), "30") << "no NaN in the average";
    const auto events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), "!!! Сигнал TNK23 дает NAN вместо числа, хранится прежнее значение !!!"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "!!! Ошибка в функции TranslateIn() !!!"), 0);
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
        LoadSignals(Parts.Storage.SQLConnectionUser, Parts.Signals);
    }
    // Started, with line 1 inside its long pass.
    void StartIntoALongPass()
    {
        ASSERT_TRUE(Parts.Acquisition.StartAcquisition());
        const int passes = Parts.Bus.jumo_cycle_count;
        ASSERT_TRUE(RunEventsUntil([&] { return Parts.Bus.jumo_cycle_count > passes; }, 15000));
        ASSERT_TRUE(Parts.Bus.JumoRunFlag);
    }
};

// The stop ends the pass after the exchange in progress; each port is closed
// only once its thread has left its loop, and the end row is still written.
TEST_F(AcquisitionWithSilentSignals, StopEndsALongPassWithinItsWaitAndClosesThePortsAfterTheThreads)
{
    TBusState& bus = Parts.Bus;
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
    Parts.Life.MarkLoaded();
    Service.StartUp();
    Parts.Bus.StopFlag = true;
    ASSERT_EQ(Service.State(), TServiceState::Stopping);
    EXPECT_TRUE(Service.Start());
    EXPECT_TRUE(RunEventsUntil([&] { return JournalRows().size() == 3; }, 15000));
    EXPECT_TRUE(RunEventsUntil([&] { return Parts.Bus.JumoRunFlag && Parts.Acquisition.ControlRunFlag; }, 15000));
    EXPECT_EQ(Service.State(), TServiceState::Running);
    EXPECT_FALSE(Parts.Bus.StopFlag);
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow(StartRow), ServiceRow(EndRow), ServiceRow(StartRow)));

    // A stop drops a start that is still remembered.
    Parts.Bus.StopFlag = true;
    Service.Start();
    Service.Stop();
    EXPECT_TRUE(StopAndWait());
    RunEventsUntil([] { return false; }, 600);
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
}

// A killed session is an outage of a moment: told once when found, once when
// the next pass has connected again; no failure is counted.
TEST_F(AcquisitionTest, LostWorkConnectionIsReopenedAndToldOnce)
{
    EmulateAll();
    StartAndStore();
    const std::vector<std::string> before = Texts("select id from information_schema.processlist where db='" +
                                                  Db.Name() + "' and id <> connection_id()");
    TakeEvents();
    KillConnections();
    const int cycles = Parts.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            const auto now = Texts("select id from information_schema.processlist where db='" + Db.Name() +
                                   "' and id <> connection_id()");
            return Parts.Acquisition.CycleCount >= cycles + 3 && now.size() == 1 &&
                   std::find(before.begin(), before.end(), now[0]) == before.end();
        },
        15000));
    EXPECT_EQ(Outages(TakeEvents()), (std::vector<std::string>{LostLine, ResumedLine}));
    EXPECT_EQ(Parts.Acquisition.ReconnectFailCount.load(), 0);
}

// While the server is away the cycles go on, their minute rows wait in the
// spool, and one try a second is made, told once rather than at every
// failure. Once the server answers the count is cleared, storing resumes and
// the kept rows reach pu_data.
TEST_F(AcquisitionTest, DuringAnOutageCyclesGoOnAndTheirRowsAreKept)
{
    EmulateAll();
    StartAndStore();
    const auto params = Parts.Storage.SQLConnectionWork.Params();
    TakeEvents();
    PointWorkAtDeadServer();
    KillConnections();
    ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.ReconnectFailCount >= 1; }, 15000));
    const int cycles = Parts.Acquisition.CycleCount;
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.ReconnectFailCount >= 2; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(900));
    ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.CycleCount >= cycles + 2; }, 10000));
    EXPECT_GE(Parts.Storage.Spool.Depth(), 1);
    Db.Admin().Execute("delete from pu_data");

    Parts.Storage.SQLConnectionWork.SetParams(params);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return Parts.Storage.Spool.Depth() == 0 && Number("select count(*) Rez from pu_data") >= 1; }, 10000));
    EXPECT_EQ(Parts.Acquisition.ReconnectFailCount.load(), 0);
    EXPECT_EQ(Outages(Events()), (std::vector<std::string>{LostLine, ResumedLine}));
    EXPECT_EQ(Outages(Events(), true), std::vector<std::string>{ReplayedLine});
    EXPECT_TRUE(Parts.Acquisition.ControlRunFlag);
}

// The failures that end the acquisition are those of one outage: an earlier
// outage that ended in a connection counts for nothing.
TEST_F(AcquisitionTest, FailuresAreCountedPerOutage)
{
    EmulateAll();
    Parts.Acquisition.ReconnectFailureLimit = 3;
    StartAndStore();
    const auto params = Parts.Storage.SQLConnectionWork.Params();
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        PointWorkAtDeadServer();
        KillConnections();
        ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.ReconnectFailCount >= 3; }, 15000));
        Parts.Storage.SQLConnectionWork.SetParams(params);
        ASSERT_TRUE(RunEventsUntil([&] { return Parts.Storage.SQLConnectionWork.Connected(); }, 10000));
        EXPECT_EQ(Parts.Acquisition.ReconnectFailCount.load(), 0);
        EXPECT_TRUE(Parts.Acquisition.ControlRunFlag);
    }
    const auto& events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string(ServerGone)), 0);
}

// Past 300 failures of one outage, the next failure ends the control thread
// and, through StopFlag, both bus threads.
TEST_F(AcquisitionTest, FailureAfterMoreThan300EndsTheAcquisition)
{
    struct Case {
        int counted, failures;
    };
    for (const Case c : {Case{300, 2}, Case{301, 1}}) {
        SCOPED_TRACE(c.counted);
        EmulateAll();
        Parts.Storage.SQLConnectionUser.Connect();
        StartAndStore();
        Parts.Acquisition.ReconnectFailCount = c.counted;
        PointWorkAtDeadServer();
        TakeEvents();
        KillConnections();
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return !Parts.Acquisition.ControlRunFlag && !Parts.Bus.JumoRunFlag && !Parts.Bus.TrmRunFlag;
            },
            15000));
        EXPECT_EQ(Outages(TakeEvents()), (std::vector<std::string>{LostLine, ServerGone}));
        EXPECT_EQ(Parts.Acquisition.ReconnectFailCount.load(), c.counted + c.failures);
        EXPECT_TRUE(Parts.Bus.StopFlag);
        EXPECT_TRUE(Parts.Acquisition.EndedByServerLoss());
        EXPECT_TRUE(Parts.Acquisition.IsWanted()) << "the watchdog is no longer fed";
    }
}

class HeadlessAcquisition : public AcquisitionTest {
protected:
    HeadlessAcquisition() : AcquisitionTest(TServiceOptions{true}) {}
};

// Headless, nobody is there to press "Старт": an acquisition the unreachable
// server ended starts again, as at boot, once the server answers.
TEST_F(HeadlessAcquisition, StartsAgainOnceTheServerAnswers)
{
    EmulateAll();
    Parts.Life.MarkLoaded();
    Parts.Acquisition.ReconnectFailureLimit = 1;
    StartAndStore();
    // As a load leaves it: the user connection is opened again when found lost.
    Parts.Storage.SQLConnectionUser.SetReopenWhenLost(true);
    const auto params = Parts.Storage.SQLConnectionUser.Params();
    PointWorkAtDeadServer();
    SetConnectionParam(Parts.Storage.SQLConnectionUser, "HostName", Parts.Storage.SQLConnectionWork.Param("HostName"));
    Parts.Storage.SQLConnectionUser.Disconnect();
    TakeEvents();
    KillConnections();
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            Service.TimerUpdateTimer();
            return Parts.Acquisition.EndedByServerLoss() && !Parts.Bus.JumoRunFlag && !Parts.Bus.TrmRunFlag;
        },
        15000));
    RunEventsUntil([&] { Service.TimerUpdateTimer(); return false; }, 1500);
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag) << "started while the server was away";

    Parts.Storage.SQLConnectionUser.SetParams(params);
    const int cycles = Parts.Acquisition.CycleCount;
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            Service.TimerUpdateTimer();
            return Parts.Acquisition.ControlRunFlag && Parts.Acquisition.CycleCount > cycles + 1;
        },
        15000));
    EXPECT_FALSE(Parts.Acquisition.EndedByServerLoss());
    const auto events = TakeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "->> Автозапуск контроля аппаратуры <<--"), events.end());
}

// In the window the operator decides: nothing starts by itself.
TEST_F(AcquisitionTest, WindowLeavesAnAcquisitionTheServerEndedStopped)
{
    EmulateAll();
    Parts.Life.MarkLoaded();
    Parts.Acquisition.ReconnectFailureLimit = 1;
    StartAndStore();
    PointWorkAtDeadServer();
    KillConnections();
    ASSERT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.EndedByServerLoss(); }, 15000));
    RunEventsUntil([&] { Service.TimerUpdateTimer(); return false; }, 2000);
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
}

TEST_F(AcquisitionTest, Tick9StartsTheAcquisitionWhenAutoStartIsSet)
{
    Parts.Storage.SQLConnectionUser.Disconnect();
    const std::string jumoPort = (Home / "ttyJ").string(), trmPort = (Home / "ttyT").string();
    PutIni("[main]\nAutoStart=1\nJUMO_PortName=" + jumoPort + "\nTRM_PortName=" + trmPort + "\n[MySQL]\nComp=" +
           TTestDatabase::ServerAddress() + "\nLogin=" + TTestDatabase::User() +
           "\nPassword=" + EncryptPassword(TTestDatabase::Password()) + "\nDatabase=" + Db.Name() + "\n");
    const std::vector<std::string> none;
    for (int tick = 1; tick <= 8; ++tick) {
        EXPECT_EQ(Tick(), tick == 5 ? std::vector<std::string>{"Подключение к MySQL произведено успешно."} : none)
            << tick;
    }
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
    std::vector<std::string> events = Tick();
    EXPECT_TRUE(RunEventsUntil([&] { return JournalRows().size() == 2; }));
    EXPECT_THAT(JournalRows(), ElementsAre("Программа контроля загружена. | NULL", ServiceRow(StartRow)));
    RunEventsUntil([&] {
        for (auto& event : TakeEvents())
            events.push_back(event);
        return events.size() >= 3;
    });
    EXPECT_THAT(events, ElementsAre("->> Автозапуск контроля аппаратуры <<--",
                                          "JUMO: Не могу подключить порт " + jumoPort,
                                          "TRM: Не могу подключить порт " + trmPort));
    EXPECT_TRUE(Parts.Acquisition.ControlRunFlag);
}

// Headless, the automatic start finds the server gone after the load: the
// server's own text is logged at error level, and no thread starts.
TEST_F(HeadlessAcquisition, AutomaticStartWithTheServerGoneSaysWhy)
{
    Parts.Storage.SQLConnectionUser.Disconnect();
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + TTestDatabase::ServerAddress() + "\nLogin=" +
           TTestDatabase::User() + "\nPassword=" + EncryptPassword(TTestDatabase::Password()) +
           "\nDatabase=" + Db.Name() + "\n");
    for (int tick = 1; tick <= 8; ++tick)
        Tick();
    ASSERT_TRUE(Parts.Storage.SQLConnectionUser.Connected());
    const std::string dead = "127.0.0.1:" + std::to_string(UnusedTcpPort());
    SetConnectionParam(Parts.Storage.SQLConnectionUser, "HostName", dead);
    Parts.Storage.SQLConnectionUser.Disconnect();
    const std::uint64_t errors = EventsAdded(TEventLevel::Error);
    const auto events = Tick();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "->> Автозапуск контроля аппаратуры <<--");
    EXPECT_EQ(events[1].rfind("Прием не запущен: нет связи с MySQL сервером: ", 0), 0u) << events[1];
    EXPECT_NE(events[1].find("127.0.0.1"), std::string::npos) << events[1];
    EXPECT_EQ(EventsAdded(TEventLevel::Error), errors + 1);
    EXPECT_FALSE(Parts.Acquisition.ThreadsRunning());
}

}  // namespace

