#include "fieldbus/BusThreads.h"

#include "eventlog/Eventlog.h"
#include "fieldbus/SignalRead.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "signals/SignalModel.h"

#include <algorithm>

namespace {

bool IsSetpointWrite(const TSignalSet& s)
{
    return SameText(s.BusName, "JUMO") && !s.SignalName.empty() && s.SignalName[0] == '_';
}

}  // namespace

void PacedWait(const std::atomic<bool>& stop, std::uint32_t start, std::uint32_t period)
{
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
    return platform::RunExclusive(State.JumoRunFlag, [this] { JumoPollLoop(); });
}

int TBusThreads::TrmThreadEntry()
{
    return platform::RunExclusive(State.TrmRunFlag, [this] { TrmPollLoop(); });
}

bool TBusThreads::StartJumoThread()
{
    return platform::StartThread([this] { JumoThreadEntry(); }, StackSize);
}

bool TBusThreads::StartTrmThread()
{
    return platform::StartThread([this] { TrmThreadEntry(); }, StackSize);
}

void TBusThreads::JumoPollLoop()
{
    platform::RaiseThreadPriority(platform::ThreadPriority::Highest);
    State.jumo_cycle_count = 0;
    State.itm22_cycle_count = 0;
    TLineKeeper line(State.JumoBus.get(), "JUMO: ", State.JumoLine);
    while (!State.StopFlag.load()) {
        ++State.jumo_cycle_count;
        const std::uint32_t start = platform::TickCount();
        line.BetweenPasses();
        if (ModBUS_read(State.JumoBus.get(), "JUMO", SlotJumo, State.EmulJUMO))
            MarkFresh(SlotJumo);
        else
            CountError(SlotJumo);
        // After a stop the rest of the pass is left out, not counted as failed.
        if (State.StopFlag.load())
            break;
        ++State.itm22_cycle_count;
        if (ModBUS_read(State.JumoBus.get(), "ITM22", SlotItm, State.EmulITM))
            MarkFresh(SlotItm);
        else
            CountError(SlotItm);
        if (State.StopFlag.load())
            break;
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
    while (!State.StopFlag.load()) {
        const std::uint32_t start = platform::TickCount();
        line.BetweenPasses();
        ++State.trm202_cycle_count;
        if (ModBUS_read(State.TrmBus.get(), "TRM202", SlotTrm, State.EmulTRM))
            MarkFresh(SlotTrm);
        else
            CountError(SlotTrm);
        PacedWait(State.StopFlag, start, PassPeriod);
    }
}

bool TBusThreads::ModBUS_read(TModBUS* bus, const std::string& busName, int slot, bool emulate)
{
    if (!emulate && (bus == nullptr || !bus->Connected))
        return false;
    bool result = true;
    try {
        const int count = Signals.ActiveCount();
        for (int i = 0; i < count; ++i) {
            if (!IsReadFor(Signals.SignalSet[static_cast<std::size_t>(i)], busName))
                continue;
            // A stop ends the pass after the exchange in progress, not after the last signal.
            if (State.StopFlag.load())
                return false;
            if (emulate) {
                Signals.RawValues.Set(i, Signals.EmulValues.Get(i));
                MarkFresh(slot);
                continue;
            }
            if (!ReadSignal(*bus, i, slot))
                result = false;
            platform::Sleep(SignalReadPauseMs);
        }
    } catch (...) {
        AddEvent("Ошибка в функции ModBUS_read(...)", 0);
        return false;
    }
    return result;
}

bool TBusThreads::ReadSignal(TModBUS& bus, int index, int slot)
{
    const TSignalSet& s = Signals.SignalSet[static_cast<std::size_t>(index)];
    double value = 0;
    if (!ReadSignalValue(bus, s, value)) {
        CountError(slot);
        AddEvent("Сбой чтения сигнала " + s.SignalName, 0);
        return false;
    }
    Signals.RawValues.Set(index, value);
    MarkFresh(slot);
    return true;
}

bool TBusThreads::HardWrite()
{
    if (!State.SetpointPending.load() || State.HardWriteOff.load()) {
        platform::Sleep(100);
        return true;
    }
    State.TakeWritePass();
    if (State.EmulJUMO.load()) {
        platform::Sleep(100);
        return true;
    }
    TModBUS* bus = State.JumoBus.get();
    if (bus == nullptr || !bus->Connected)
        return false;
    bool result = true;
    const int count = Signals.ActiveCount();
    for (int i = 0; i < count; ++i) {
        const TSignalSet& s = Signals.SignalSet[static_cast<std::size_t>(i)];
        if (!IsSetpointWrite(s))
            continue;
        bus->DevNum = s.DevNum;
        bus->InverseBytes = s.InverseBytes;
        bus->InverseWords = s.InverseWords;
        if (!bus->WriteFloat(s.Addr, static_cast<float>(Signals.OutValues.Get(i))))
            result = false;
        platform::Sleep(200);
    }
    return result;
}

void TBusThreads::CountError(int slot)
{
    ++State.PollErrors[static_cast<std::size_t>(slot)];
}

void TBusThreads::MarkFresh(int slot)
{
    State.LastPollTime[static_cast<std::size_t>(slot)] = Now();
}
