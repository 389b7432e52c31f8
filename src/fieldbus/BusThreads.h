#pragma once
#include "fieldbus/BusState.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TSignalModel;

// The two bus poll threads: A reads "JUMO" and "ITM22" on line 1 and writes
// an armed setpoint; B reads "TRM202" on line 2. Each pass aims at 980 ms.
class TBusThreads {
public:
    TBusThreads(TBusState& state, TSignalModel& signals);

    static constexpr std::uint32_t PassPeriod = 980;
    static constexpr std::size_t StackSize = 65535;

    // Thread bodies: 1 when the loop ended normally, 0 when an exception ended
    // it, which is reported and stops the whole acquisition.
    int JumoThreadEntry();
    int TrmThreadEntry();

    // Starts thread A or B, running from this call on; false when a thread of
    // that line still runs (it goes on serving the line) or none could be made.
    bool StartJumoThread();
    bool StartTrmThread();

    void JumoPollLoop();
    void TrmPollLoop();
    // One read pass over the signals of `busName`; true when every one was read.
    // A stop request ends the pass between two signals, and it is not true.
    bool ModBUS_read(TModBUS* bus, const std::string& busName, int slot, bool emulate);
    // One setpoint write pass of the armed value; true when nothing was due or
    // the device confirmed every write. Only confirmed passes count down;
    // ReportAfterPasses passes without one are told to the event log and the
    // journal once, as is a confirmation that comes after that. It is never
    // cut short: a write pass counted down is a pass written.
    bool HardWrite();

private:
    enum class TPass { Read, Failed, Cut };
    int Guarded(const char* thread, const std::function<void()>& loop);
    // The signals read on `busName`, by index: a thread takes them once at
    // its start, since the set is replaced only while no thread runs.
    std::vector<int> ReadsOf(const std::string& busName) const;
    // A read pass over `reads` and what it says of the slot's device.
    void PollSlot(TModBUS* bus, const std::vector<int>& reads, int slot, bool emulate);
    TPass ReadPass(TModBUS* bus, const std::vector<int>& reads, int slot, bool emulate);
    bool WriteSetpoint(TModBUS& bus, float value);
    void Report(TSetpointWrite::TNews news, double value, const std::string& lastError);
    bool ReadSignal(TModBUS& bus, int index, int slot);
    void CountError(int slot);
    void MarkFresh(int slot);

    TBusState& State;
    TSignalModel& Signals;
};

// Waits out the rest of `period` from `start` (at least 50 ms, 200 ms after an
// overrun) in slices of at most 200 ms, returning early once `stop` is set.
void PacedWait(const std::atomic<bool>& stop, std::uint32_t start, std::uint32_t period);
