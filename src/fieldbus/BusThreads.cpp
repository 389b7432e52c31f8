/*
 * Runs two bus poll loops, each on its own thread, that read their buses' signals into the signal
 * model and pace every pass to PassPeriod. Thread A reads the "JUMO" signals, then the "ITM22"
 * signals, on one bus, and then runs a setpoint write pass. Thread B reads the "TRM202" signals on
 * the other bus. At the start of each pass the thread lets its TLineKeeper reopen a lost line and
 * points the bus at the line's shared counters. Each read pass then updates per-slot State: an
 * error count when it failed, poll times when it read, and nothing when a stop cut it short.
 */
#include "fieldbus/BusThreads.h"

#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "fieldbus/SignalRead.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "signals/SignalModel.h"

#include <algorithm>

namespace {

bool IsSetpointWrite(const TSignalSet& s)
{
    // Only the "_PLSZ" signal on bus "JUMO" counts as the setpoint; WriteSetpoint skips every
    // other signal.
    return SameText(s.BusName, "JUMO") && SameText(s.SignalName, "_PLSZ");
}

// The bus thread counts its line's exchanges where the GUI thread can read
// them, and tells whether the line is open after each reopen attempt.
void TrackLine(TModBUS* bus, TLineCounters& counters)
{
    if (bus)
        bus->Counters = &counters;
    // This runs after BetweenPasses, so Open reflects that pass's reopen attempt. A missing bus
    // counts as closed.
    counters.Open = bus && bus->Connected.load();
}

}  // namespace

void PacedWait(const std::atomic<bool>& stop, std::uint32_t start, std::uint32_t period)
{
    // Unsigned subtraction keeps elapsed right across a tick counter wrap. With period 980 and
    // elapsed 700, the wait is 280, slept as 200 then 80. With elapsed 950 the remaining 30 is
    // raised to 50. With elapsed 1200 the pass overran, so the wait is 200.
    const std::uint32_t elapsed = platform::TickCount() - start;
    std::uint32_t wait = elapsed < period ? std::max<std::uint32_t>(period - elapsed, 50) : 200;
    while (wait > 0 && !stop.load()) {
        const std::uint32_t slice = std::min<std::uint32_t>(wait, 200);
        platform::Sleep(slice);
        wait -= slice;
    }
}

TBusThreads::TBusThreads(TBusState& state, TSignalModel& signals)
    : State(state), Signals(signals)
{
}

int TBusThreads::JumoThreadEntry()
{
    return Guarded("A", [this] { JumoPollLoop(); });
}

int TBusThreads::TrmThreadEntry()
{
    return Guarded("B", [this] { TrmPollLoop(); });
}

int TBusThreads::Guarded(const char* thread, const std::function<void()>& loop)
{
    // An empty result means the loop returned on its own; otherwise the fault is reported along
    // with the stop flag.
    const auto fault = platform::RunGuarded(loop);
    if (!fault)
        return 1;
    State.Fault.Report(std::string("опроса ") + thread, *fault, State.StopFlag);
    return 0;
}

bool TBusThreads::StartJumoThread()
{
    return platform::StartFlaggedThread(State.JumoRunFlag, [this] { JumoThreadEntry(); }, StackSize);
}

bool TBusThreads::StartTrmThread()
{
    return platform::StartFlaggedThread(State.TrmRunFlag, [this] { TrmThreadEntry(); }, StackSize);
}

void TBusThreads::JumoPollLoop()
{
    platform::RaiseThreadPriority(platform::ThreadPriority::Highest);
    // Each thread resets only its own cycle counters, and it does so when the thread starts.
    State.jumo_cycle_count = 0;
    State.itm22_cycle_count = 0;
    TLineKeeper line(State.JumoBus.get(), "JUMO: ", State.JumoLine);
    // The read lists are built once per thread, not once per pass.
    const std::vector<int> jumo = ReadsOf("JUMO"), itm = ReadsOf("ITM22");
    while (!State.StopFlag.load()) {
        // This counts the pass even when a stop cuts it short.
        ++State.jumo_cycle_count;
        const std::uint32_t start = platform::TickCount();
        line.BetweenPasses();
        TrackLine(State.JumoBus.get(), State.LineCounters[LineJumo]);
        PollSlot(State.JumoBus.get(), jumo, SlotJumo, State.EmulJUMO);
        // After a stop the reads left are left out; an armed setpoint is the
        // operator's command and still goes out.
        if (!State.StopFlag.load()) {
            ++State.itm22_cycle_count;
            PollSlot(State.JumoBus.get(), itm, SlotItm, State.EmulITM);
        }
        // The write pass runs even after a stop, and its failure is counted against the JUMO slot.
        if (!HardWrite())
            CountError(SlotJumo);
        PacedWait(State.StopFlag, start, PassPeriod);
    }
}

void TBusThreads::TrmPollLoop()
{
    platform::RaiseThreadPriority(platform::ThreadPriority::Highest);
    State.trm202_cycle_count = 0;
    TLineKeeper line(State.TrmBus.get(), "TRM: ", State.TrmLine);
    const std::vector<int> trm = ReadsOf("TRM202");
    while (!State.StopFlag.load()) {
        const std::uint32_t start = platform::TickCount();
        line.BetweenPasses();
        TrackLine(State.TrmBus.get(), State.LineCounters[LineTrm]);
        ++State.trm202_cycle_count;
        PollSlot(State.TrmBus.get(), trm, SlotTrm, State.EmulTRM);
        PacedWait(State.StopFlag, start, PassPeriod);
    }
}

bool TBusThreads::ModBUS_read(TModBUS* bus, const std::string& busName, int slot, bool emulate)
{
    // Unlike the loops, this builds the read list again on every call.
    return ReadPass(bus, ReadsOf(busName), slot, emulate) == TPass::Read;
}

std::vector<int> TBusThreads::ReadsOf(const std::string& busName) const
{
    std::vector<int> reads;
    // Only the first ActiveCount entries of SignalSet are searched.
    const int count = Signals.ActiveCount();
    for (int i = 0; i < count; ++i)
        if (IsReadFor(Signals.SignalSet[static_cast<std::size_t>(i)], busName))
            reads.push_back(i);
    return reads;
}

// A pass cut short by a stop says nothing of the device: neither a failure
// nor a good pass.
void TBusThreads::PollSlot(TModBUS* bus, const std::vector<int>& reads, int slot, bool emulate)
{
    const TPass pass = ReadPass(bus, reads, slot, emulate);
    if (pass == TPass::Read)
        MarkFresh(slot);
    else if (pass == TPass::Failed)
        CountError(slot);
}

TBusThreads::TPass TBusThreads::ReadPass(TModBUS* bus, const std::vector<int>& reads, int slot, bool emulate)
{
    // An emulated slot needs no bus or open port.
    if (!emulate && (bus == nullptr || !bus->Connected))
        return TPass::Failed;
    TPass result = TPass::Read;
    try {
        for (const int i : reads) {
            // A stop ends the pass after the exchange in progress, not after the last signal.
            if (State.StopFlag.load())
                return TPass::Cut;
            if (emulate) {
                // The emulated value is copied as the raw value, with no read pause.
                Signals.RawValues.Set(i, Signals.EmulValues.Get(i));
                MarkFresh(slot);
                continue;
            }
            // One failed signal does not end the pass: the rest are still read, and the pass
            // reports Failed.
            if (!ReadSignal(*bus, i, slot))
                result = TPass::Failed;
            // The pause follows every real exchange, failed ones too.
            platform::Sleep(SignalReadPauseMs);
        }
    } catch (...) {
        AddEvent(TEventLevel::Error, "Ошибка в функции ModBUS_read(...)");
        return TPass::Failed;
    }
    return result;
}

bool TBusThreads::ReadSignal(TModBUS& bus, int index, int slot)
{
    const TSignalSet& s = Signals.SignalSet[static_cast<std::size_t>(index)];
    double value = 0;
    if (!ReadSignalValue(bus, s, value)) {
        CountError(slot);
        AddEvent(TEventLevel::Warning, "Сбой чтения сигнала " + s.SignalName);
        return false;
    }
    Signals.RawValues.Set(index, value);
    MarkFresh(slot);
    return true;
}

bool TBusThreads::HardWrite()
{
    TSetpointWrite& setpoint = State.SetpointWrite;
    double value = 0;
    // Due fills value only when a write is armed. When nothing is due, or hard writes are switched
    // off, the pass waits 100 ms and reports success.
    if (!setpoint.Due(value) || State.HardWriteOff.load()) {
        platform::Sleep(100);
        return true;
    }
    if (State.EmulJUMO.load()) {
        // When JUMO is emulated, the pass counts down without touching a bus.
        setpoint.PassWithoutWrite();
        platform::Sleep(100);
        return true;
    }
    TModBUS* bus = State.JumoBus.get();
    const bool open = bus != nullptr && bus->Connected;
    // With the port closed nothing is sent and the pass is unconfirmed.
    const bool confirmed = open && WriteSetpoint(*bus, static_cast<float>(value));
    // An empty lastError makes Report say the port was not open.
    Report(setpoint.PassWritten(confirmed), value, open ? bus->LastError : std::string());
    return confirmed;
}

// Only the signal whose value the operator sets is written; the set names any
// other setpoint-like signal at load (nothing would give it a value).
bool TBusThreads::WriteSetpoint(TModBUS& bus, float value)
{
    // With no matching signal in the set, nothing is written and the result stays true.
    bool confirmed = true;
    const int count = Signals.ActiveCount();
    for (int i = 0; i < count; ++i) {
        const TSignalSet& s = Signals.SignalSet[static_cast<std::size_t>(i)];
        if (!IsSetpointWrite(s))
            continue;
        // These settings stay on the bus for the exchanges that follow.
        bus.DevNum = s.DevNum;
        bus.InverseBytes = s.InverseBytes;
        bus.InverseWords = s.InverseWords;
        if (!bus.WriteFloat(s.Addr, value))
            confirmed = false;
        // There is a 200 ms pause after each write, whether or not it succeeded.
        platform::Sleep(200);
    }
    return confirmed;
}

void TBusThreads::Report(TSetpointWrite::TNews news, double value, const std::string& lastError)
{
    // Only news from PassWritten, which is Unreached or a late confirmation, is logged.
    if (news == TSetpointWrite::TNews::None)
        return;
    const bool unreached = news == TSetpointWrite::TNews::Unreached;
    const std::string text = std::string(unreached ? "Задание не дошло до регулятора: Плотность="
                                                   : "Задание дошло до регулятора после сбоя: Плотность=") +
                             FloatToText(value);
    AddEvent(unreached ? TEventLevel::Warning : TEventLevel::Notice,
             unreached ? text + " (" + (lastError.empty() ? "порт не открыт" : lastError) + ")" : text);
    // The journal hook is optional; without it only the event log is told.
    if (State.JournalSetpointNews)
        State.JournalSetpointNews(text);
}

void TBusThreads::CountError(int slot)
{
    // slot indexes PollErrors unchecked.
    ++State.PollErrors[static_cast<std::size_t>(slot)];
}

void TBusThreads::MarkFresh(int slot)
{
    // Both the wall-clock time and the monotonic time of the last fresh value are stored.
    State.LastPollTime[static_cast<std::size_t>(slot)] = Now();
    State.LastPollMs[static_cast<std::size_t>(slot)] = platform::MonotonicMs();
}
