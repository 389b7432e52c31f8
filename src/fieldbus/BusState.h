#pragma once
#include "eventlog/DateTime.h"
#include "fieldbus/LineCounters.h"
#include "fieldbus/LineKeeper.h"
#include "fieldbus/Modbusio.h"
#include "fieldbus/SetpointWrite.h"
#include "fieldbus/ThreadFault.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Device slots of LastPollTime and PollErrors; slot 3 is never written.
enum TDeviceSlot { SlotJumo = 0, SlotItm = 1, SlotTrm = 2 };
// Lines of LineCounters: line 1 (JUMO, ITM-22) and line 2 (TRM-202).
enum TLineSlot { LineJumo = 0, LineTrm = 1 };

// What the bus threads share with the control thread and the window: flags,
// counters, per-device poll state, emulator switches and the armed setpoint
// write. Each value has one writing thread; all are atomics so that readers
// need no lock.
struct TBusState {
    std::atomic<bool> StopFlag{false};
    std::atomic<bool> JumoRunFlag{false};
    std::atomic<bool> TrmRunFlag{false};
    // An exception that ended one of the acquisition's threads.
    TThreadFault Fault;

    std::atomic<std::int32_t> jumo_cycle_count{0};
    std::atomic<std::int32_t> itm22_cycle_count{0};
    std::atomic<std::int32_t> trm202_cycle_count{0};

    std::array<std::atomic<TDateTime>, 4> LastPollTime{};
    // The same moments by the monotonic clock (platform::MonotonicMs), 0 for
    // never: the freshness of a device is an interval, which a wall clock set
    // back would stretch.
    std::array<std::atomic<std::int64_t>, 4> LastPollMs{};
    std::array<std::atomic<std::int32_t>, 4> PollErrors{};
    // Each line's exchanges since the service started, and whether it is open.
    std::array<TLineCounters, 2> LineCounters{};

    std::atomic<bool> EmulJUMO{false};
    std::atomic<bool> EmulITM{false};
    std::atomic<bool> EmulTRM{false};
    std::atomic<bool> HardWriteOff{false};

    // The armed setpoint write, and the journal's side of what becomes of it:
    // set once by the setpoint task, called by bus thread A.
    TSetpointWrite SetpointWrite;
    std::function<void(const std::string& text)> JournalSetpointNews;

    // Created by the control thread on first use and kept for the process's
    // life; each is driven by one bus thread only.
    std::unique_ptr<TModBUS> JumoBus;
    std::unique_ptr<TModBUS> TrmBus;
    // Set by the control thread before it starts the bus threads, which keep
    // their lines open by them.
    TLinePlan JumoLine;
    TLinePlan TrmLine;
};
