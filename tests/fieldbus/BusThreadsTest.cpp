// The bus poll threads against simulated devices: vireya-devsim on linked
// pseudo-terminals for values and writes, the scripted slave where the absence
// of traffic is the point.
#include "BusThreadsFixture.h"
#include "DevsimLine.h"
#include "EventRing.h"
#include "ScriptedSlave.h"
#include "WaitUntil.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using ::testing::ElementsAre;

// Line 1: JUMO controllers at slaves 1 and 3, the ITM-22 at slave 2, and at
// slave 5 a register that only a wrongly selected write would reach.
const char* const Line1Map = R"(1 100 int16 65535
1 10 float32 2.5
1 12 float32 -7.25
1 14 float32 0.5
1 61 float32 1.8
3 61 float32 1.8
2 10 float32 400
5 70 float32 0
)";
// Line 2: the TRM-202 at slave 1; slave 5 answers only a wrongly selected read.
const char* const Line2Map = R"(1 4 float32 45.5
5 70 float32 9
)";

// The simulator logs a written value with "%.9g".
std::string WrittenText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Both lines on simulators, with a plant where every selection rule matters.
class BusThreadsOnLines : public TBusThreadsFixture {
protected:
    void SetUp() override
    {
        state.JumoBus = OpenMaster(line1.MasterPort());
        state.TrmBus = OpenMaster(line2.MasterPort());
    }

    // Calls HardWrite until it has cleared SetpointPending; the passes taken.
    int WritePassesUntilDone(bool& allTrue)
    {
        allTrue = true;
        int passes = 0;
        while (state.SetpointWrite.SetpointPending && passes < 20) {
            allTrue = threads.HardWrite() && allTrue;
            ++passes;
        }
        return passes;
    }

    // The writes line 1's simulator logged, as "slave register value": once
    // `expected` have arrived (two seconds at most), and a while longer for
    // any beyond them.
    std::vector<std::string> Writes(std::size_t expected)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 200 && lines.size() < expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = WriteLines();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return WriteLines();
    }
    std::vector<std::string> WriteLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(line1.Writes());
        for (std::string stamp, rest; in >> stamp && std::getline(in, rest);)
            lines.push_back(rest.substr(1));
        return lines;
    }

    TDevsimLine line1{Line1Map}, line2{Line2Map};
    const int int0 = Add(Signal("JUMO", "INT0", 1, 100, 0));
    const int float1 = Add(Signal("JUMO", "F1", 1, 10, 1));
    const int long2 = Add(Signal("JUMO", "L2", 1, 12, 2));
    const int lower = Add(Signal("jumo", "LOW", 1, 14, 1));
    const int plsz1 = Add(Signal("JUMO", "_PLSZ", 1, 61, 1));
    const int plsz3 = Add(Signal("Jumo", "_PLSZ3", 3, 61, 1));
    const int itm = Add(Signal("ITM22", "G41", 2, 10, 1));
    const int calc = Add(Signal("CALC", "RAB", 1, 10, 1));
    const int trm = Add(Signal("TRM202", "T1", 1, 4, 1));
    const int trmPlsz = Add(Signal("TRM202", "_PLSZ", 5, 70, 1));
};

TEST_F(BusThreadsOnLines, ReadsLandInRawValuesByKindAndBusName)
{
    EXPECT_TRUE(threads.ModBUS_read(state.JumoBus.get(), "JUMO", SlotJumo, false));
    EXPECT_EQ(Raw(int0), 65535.0);
    EXPECT_EQ(Raw(float1), 2.5);
    EXPECT_EQ(Raw(long2), -7.25);
    EXPECT_EQ(Raw(lower), 0.5);
    // Setpoints are written, never read; other buses wait for their own pass.
    for (int other : {plsz1, plsz3, itm, calc, trm, trmPlsz})
        EXPECT_EQ(Raw(other), Untouched) << Name(other);
    EXPECT_TRUE(Recent(state.LastPollTime[SlotJumo]));
    EXPECT_EQ(state.LastPollTime[SlotItm].load(), 0);

    EXPECT_TRUE(threads.ModBUS_read(state.JumoBus.get(), "ITM22", SlotItm, false));
    EXPECT_EQ(Raw(itm), 400.0);
    EXPECT_TRUE(threads.ModBUS_read(state.TrmBus.get(), "TRM202", SlotTrm, false));
    EXPECT_EQ(Raw(trm), 45.5);
    EXPECT_EQ(Raw(trmPlsz), Untouched);
    EXPECT_EQ(Raw(calc), Untouched);

    EXPECT_TRUE(TakeEvents().empty());
    for (const auto& errors : state.PollErrors)
        EXPECT_EQ(errors.load(), 0);
}

// A setpoint goes out on MaxWriteCount + 1 passes, or on one pass when that
// is 0 or less, to the "_PLSZ" signal of the JUMO bus, whatever the output
// frame holds; an emulated JUMO uses the passes up without writing. No other
// signal is written: nothing gives "_PLSZ3" a value of its own.
TEST_F(BusThreadsOnLines, WritePassesFollowMaxWriteCountAndTheSwitches)
{
    struct Case {
        const char* name;
        int maxWriteCount;
        bool emulJumo;
        int passes;
    };
    const Case cases[] = {
        {"default five", 5, false, 6},
        {"zero", 0, false, 1},
        {"negative", -1, false, 1},
        {"emulated JUMO", 2, true, 3},
    };
    std::size_t written = 0;
    float value = 0.25f;
    for (int i : {plsz1, plsz3, trmPlsz})
        model.OutValues.Set(i, 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value += 1;
        state.EmulJUMO = c.emulJumo;
        state.SetpointWrite.Arm(value, c.maxWriteCount);
        bool allTrue = false;
        EXPECT_EQ(WritePassesUntilDone(allTrue), c.passes);
        EXPECT_TRUE(allTrue);
        // Nothing is due any more: the next pass writes nothing and succeeds.
        EXPECT_TRUE(threads.HardWrite());

        const std::size_t expected = written + (c.emulJumo ? 0u : static_cast<std::size_t>(c.passes));
        const auto lines = Writes(expected);
        ASSERT_EQ(lines.size(), expected);
        for (std::size_t k = written; k < expected; ++k)
            EXPECT_EQ(lines[k], "1 61 " + WrittenText(value)) << k;
        written = expected;
    }
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(BusThreadsOnLines, WritesSwitchedOffKeepTheSetpointPendingWithoutCountingDown)
{
    TSetpointWrite& setpoint = state.SetpointWrite;
    state.HardWriteOff = true;
    setpoint.Arm(1.5, 1);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_TRUE(threads.HardWrite());
    EXPECT_TRUE(setpoint.SetpointPending);
    EXPECT_EQ(setpoint.WritePassesLeft.load(), 1);
    EXPECT_TRUE(Writes(0).empty());

    state.HardWriteOff = false;
    bool allTrue = false;
    EXPECT_EQ(WritePassesUntilDone(allTrue), 2);
    EXPECT_TRUE(allTrue);
    EXPECT_THAT(Writes(2), ElementsAre("1 61 1.5", "1 61 1.5"));
}

// A write the device did not confirm is no write: the pass fails and is
// taken again, ten such passes are told once to the event log and the
// journal, and once the device confirms, the confirmed passes count down as
// usual and the recovery is told as well.
TEST_F(BusThreadsOnLines, UnconfirmedWritesAreRetriedAndToldOnce)
{
    struct Case {
        const char* name;
        std::function<void()> fail, heal;
        const char* reason;
    };
    const Case cases[] = {
        {"exception 4", [&] { line1.RestartSimulator({"--refuse-writes", "1"}); },
         [&] { line1.RestartSimulator({}); }, "Неожиданный ответ"},
        {"line unplugged", [&] { line1.TakeDown(); },
         [&] {
             line1.BringBack();
             state.JumoBus = OpenMaster(line1.MasterPort());
         },
         "Нет ответа от контроллера. Проверте аппаратуру."},
    };
    std::vector<std::string> journal;
    state.JournalSetpointNews = [&](const std::string& text) { journal.push_back(text); };
    TSetpointWrite& setpoint = state.SetpointWrite;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        c.fail();
        const std::size_t before = WriteLines().size();
        setpoint.Arm(1.75, 2);
        for (int pass = 1; pass <= TSetpointWrite::ReportAfterPasses + 2; ++pass) {
            EXPECT_FALSE(threads.HardWrite()) << pass;
            EXPECT_EQ(setpoint.Unreached.load(), pass >= TSetpointWrite::ReportAfterPasses) << pass;
        }
        EXPECT_TRUE(setpoint.SetpointPending);
        EXPECT_EQ(setpoint.WritePassesLeft.load(), 2);
        const std::string unreached = "Задание не дошло до регулятора: Плотность=" + FloatToText(1.75);
        EXPECT_THAT(TakeEvents(), ElementsAre(unreached + " (" + c.reason + ")"));
        EXPECT_THAT(journal, ElementsAre(unreached));
        EXPECT_EQ(WriteLines().size(), before);

        c.heal();
        const std::size_t healed = WriteLines().size();
        bool allTrue = false;
        EXPECT_EQ(WritePassesUntilDone(allTrue), 3);
        EXPECT_TRUE(allTrue);
        EXPECT_FALSE(setpoint.Unreached);
        const std::string reached = "Задание дошло до регулятора после сбоя: Плотность=" + FloatToText(1.75);
        EXPECT_THAT(TakeEvents(), ElementsAre(reached));
        EXPECT_THAT(journal, ElementsAre(unreached, reached));
        const auto lines = Writes(healed + 3);
        EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(std::min(healed, lines.size())), lines.end()),
                    ElementsAre("1 61 1.75", "1 61 1.75", "1 61 1.75"));
    }
}

// Once one write of a setpoint was confirmed, it reached the controller: later
// failures are retried without a report.
TEST_F(BusThreadsOnLines, FailuresAfterAConfirmedWriteAreRetriedSilently)
{
    TSetpointWrite& setpoint = state.SetpointWrite;
    setpoint.Arm(1.25, 1);
    EXPECT_TRUE(threads.HardWrite());
    line1.RestartSimulator({"--refuse-writes", "1"});
    for (int pass = 0; pass < TSetpointWrite::ReportAfterPasses + 1; ++pass)
        EXPECT_FALSE(threads.HardWrite());
    EXPECT_TRUE(setpoint.SetpointPending);
    EXPECT_FALSE(setpoint.Unreached);
    EXPECT_TRUE(TakeEvents().empty());
    line1.RestartSimulator({});
    EXPECT_TRUE(threads.HardWrite());
    EXPECT_FALSE(setpoint.SetpointPending);
    EXPECT_THAT(Writes(2), ElementsAre("1 61 1.25", "1 61 1.25"));
}

// An exception that escapes a pass ends the thread visibly: told at error
// level with its text, kept for the snapshot, and every thread asked to stop,
// so the acquisition ends through the path of a stop.
TEST_F(BusThreadsOnLines, AnExceptionInAPassStopsTheAcquisitionAndIsTold)
{
    TSetpointWrite& setpoint = state.SetpointWrite;
    setpoint.Arm(1.5, 1);
    line1.RestartSimulator({"--refuse-writes", "1"});
    // The pass of the thread brings the failure that is told.
    for (int pass = 1; pass < TSetpointWrite::ReportAfterPasses; ++pass)
        EXPECT_FALSE(threads.HardWrite());
    state.JournalSetpointNews = [](const std::string&) { throw std::runtime_error("journal broken"); };
    TakeEvents();
    const std::uint64_t errorsBefore = EventsAdded(TEventLevel::Error);
    EXPECT_EQ(RunPassesUntil(&TBusThreads::JumoThreadEntry, [&] { return state.StopFlag.load(); }), 0);
    EXPECT_TRUE(state.StopFlag);
    const std::string told = "Поток опроса A завершился из-за ошибки: journal broken. Прием остановлен.";
    EXPECT_EQ(state.Fault.Text(), told);
    const auto events = TakeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), told), events.end());
    EXPECT_EQ(EventsAdded(TEventLevel::Error), errorsBefore + 1);
    EXPECT_FALSE(state.JumoRunFlag);
}

// Each pass of thread A costs the bad signal its own count and event and
// fails the pass (a second count); the good signals keep the slot fresh.
TEST_F(BusThreadsOnLines, FailingSignalCountsTwicePerPassWhileTheOthersKeepTheSlotFresh)
{
    // The last signal of line 1's pass: the stop comes once its second failure is logged.
    const int bad = Add(Signal("JUMO", "BAD", 1, 99, 1));
    EXPECT_EQ(RunPassesUntil(&TBusThreads::JumoThreadEntry, [] { return EventFIFO().GetCount() >= 2; }), 1);
    const int passes = state.jumo_cycle_count;
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(state.PollErrors[SlotJumo].load(), 2 * passes);
    EXPECT_EQ(state.PollErrors[SlotItm].load(), 0);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>(static_cast<std::size_t>(passes), "Сбой чтения сигнала BAD"));
    EXPECT_EQ(Raw(bad), Untouched);
    EXPECT_EQ(Raw(float1), 2.5);
    EXPECT_EQ(Raw(itm), 400.0);
    EXPECT_TRUE(Recent(state.LastPollTime[SlotJumo]));
    EXPECT_TRUE(Recent(state.LastPollTime[SlotItm]));
    EXPECT_FALSE(state.JumoRunFlag);
}

// Noise on every reply of the ITM-22 and on JUMO's integer register: no
// such reply is taken, and a device counts as read only through replies
// that passed their CRC.
TEST_F(BusThreadsOnLines, DeviceIsFreshOnlyThroughRepliesThatPassedTheirCrc)
{
    line1.RestartSimulator({"--flip-bit", "2", "--flip-bit", "1:100"});
    EXPECT_FALSE(threads.ModBUS_read(state.JumoBus.get(), "JUMO", SlotJumo, false));
    EXPECT_EQ(Raw(int0), Untouched);
    EXPECT_EQ(Raw(float1), 2.5);
    EXPECT_TRUE(Recent(state.LastPollTime[SlotJumo]));
    EXPECT_FALSE(threads.ModBUS_read(state.JumoBus.get(), "ITM22", SlotItm, false));
    EXPECT_EQ(Raw(itm), Untouched);
    EXPECT_EQ(state.LastPollTime[SlotItm].load(), 0);
    EXPECT_THAT(TakeEvents(), ElementsAre("Сбой чтения сигнала INT0", "Сбой чтения сигнала G41"));
}

// A line whose port is not open fails each pass at once: one count, no event,
// the slot never refreshed.
TEST_F(BusThreadsOnLines, PortNotOpenFailsEachPassOnceWithoutAnEvent)
{
    EXPECT_FALSE(threads.ModBUS_read(nullptr, "TRM202", SlotTrm, false));
    state.TrmBus->Close();
    EXPECT_EQ(RunPassesUntil(&TBusThreads::TrmThreadEntry, [&] { return state.trm202_cycle_count >= 2; }), 1);
    const int passes = state.trm202_cycle_count;
    EXPECT_GE(passes, 2);
    EXPECT_EQ(state.PollErrors[SlotTrm].load(), passes);
    EXPECT_EQ(state.LastPollTime[SlotTrm].load(), 0);
    EXPECT_EQ(Raw(trm), Untouched);
    EXPECT_TRUE(TakeEvents().empty());
}

// Emulated devices: the scripted slave on line 1 would record any request.
class EmulatedBus : public TBusThreadsFixture {
protected:
    TScriptedSlave slave;
    const int jumo = Add(Signal("JUMO", "PLS", 1, 53, 1));
    const int plsz = Add(Signal("JUMO", "_PLSZ", 1, 61, 1));
    const int itm = Add(Signal("ITM22", "G41", 2, 10, 1));
    const int trm = Add(Signal("TRM202", "T1", 1, 4, 1));
};

TEST_F(EmulatedBus, EmulatedReadsCopyTheEmulatorValuesWithoutTraffic)
{
    state.JumoBus = OpenMaster(slave.PortPath());
    for (int i : {jumo, plsz, itm, trm})
        model.EmulValues.Set(i, 10.5 + i);
    EXPECT_TRUE(threads.ModBUS_read(state.JumoBus.get(), "JUMO", SlotJumo, true));
    EXPECT_EQ(Raw(jumo), 10.5 + jumo);
    EXPECT_EQ(Raw(plsz), Untouched);
    EXPECT_EQ(Raw(itm), Untouched);
    EXPECT_TRUE(Recent(state.LastPollTime[SlotJumo]));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(slave.Requests().empty());

    // Thread B with its port absent keeps its slot fresh from the emulator.
    state.EmulTRM = true;
    EXPECT_EQ(RunPassesUntil(&TBusThreads::TrmThreadEntry, [&] { return Recent(state.LastPollTime[SlotTrm]); }), 1);
    EXPECT_EQ(Raw(trm), 10.5 + trm);
    EXPECT_TRUE(Recent(state.LastPollTime[SlotTrm]));
    EXPECT_EQ(state.PollErrors[SlotTrm].load(), 0);
    EXPECT_TRUE(TakeEvents().empty());
}

// "Стоп" while a read is on the line: the pass ends after that exchange and
// says nothing of the devices, neither a failure nor a good pass of the ITM-22
// it never reached; the armed setpoint still goes out.
TEST_F(EmulatedBus, StopDuringAPassIsNeitherAFailureNorASuccess)
{
    const int later = Add(Signal("JUMO", "PLS2", 1, 55, 1));
    state.JumoBus = OpenMaster(slave.PortPath());
    state.SetpointWrite.Arm(1.5, 0);
    // The read of PLS answered late enough for the stop to come during it.
    slave.Expect({Pause(300), Send(WithCrc({0x01, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00}))});
    slave.Expect(Answer(WithCrc({0x01, 0x10, 0x00, 61, 0x00, 0x02})));
    EXPECT_EQ(RunPassesUntil(&TBusThreads::JumoThreadEntry, [&] { return !slave.Requests().empty(); }), 1);

    EXPECT_EQ(Raw(jumo), 1.0);
    EXPECT_EQ(Raw(later), Untouched);
    EXPECT_EQ(state.PollErrors[SlotJumo].load(), 0);
    EXPECT_EQ(state.PollErrors[SlotItm].load(), 0);
    EXPECT_EQ(state.itm22_cycle_count.load(), 0);
    EXPECT_EQ(state.LastPollTime[SlotItm].load(), 0);
    EXPECT_TRUE(TakeEvents().empty());
    ASSERT_TRUE(WaitUntil([&] { return slave.Requests().size() >= 2; }, 2000));
    const std::vector<TBytes> requests = slave.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1][1], 0x10) << "the setpoint written";
    EXPECT_EQ(requests[1][3], 61);
    EXPECT_FALSE(state.SetpointWrite.SetpointPending);
}

}  // namespace
