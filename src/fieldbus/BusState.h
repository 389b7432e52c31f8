#pragma once
#include "eventlog/DateTime.h"
#include "fieldbus/LineKeeper.h"
#include "fieldbus/Modbusio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Device slots of LastPollTime and PollErrors; slot 3 is never written.
enum TDeviceSlot { SlotJumo = 0, SlotItm = 1, SlotTrm = 2 };

// What the bus threads share with the control thread and the window: flags,
// counters, per-device poll state, emulator switches and the armed setpoint
// write. Each value has one writing thread; all are atomics so that readers
// need no lock.
struct TBusState {
    std::atomic<bool> StopFlag{false};
    std::atomic<bool> JumoRunFlag{false};
    std::atomic<bool> TrmRunFlag{false};

    std::atomic<std::int32_t> jumo_cycle_count{0};
    std::atomic<std::int32_t> itm22_cycle_count{0};
    std::atomic<std::int32_t> trm202_cycle_count{0};

    std::array<std::atomic<TDateTime>, 4> LastPollTime{};
    std::array<std::atomic<std::int32_t>, 4> PollErrors{};

    std::atomic<bool> EmulJUMO{false};
    std::atomic<bool> EmulITM{false};
    std::atomic<bool> EmulTRM{false};
    std::atomic<bool> HardWriteOff{false};

    std::atomic<bool> SetpointPending{false};
    std::atomic<std::int32_t> WritePassesLeft{0};

    // Control thread: a new setpoint is to be written on `passes` + 1 write
    // passes, or on one when `passes` is 0 or less.
    void ArmSetpointWrite(std::int32_t passes)
    {
        std::lock_guard lock(SetpointLock);
        WritePassesLeft = passes;
        SetpointPending = true;
    }
    // Bus thread A, on a write pass: counts it down; the pass that finds no
    // more left clears SetpointPending (and still writes). Both steps share a
    // lock with the arming, so the end of one task never clears the next.
    void TakeWritePass()
    {
        std::lock_guard lock(SetpointLock);
        if (WritePassesLeft.fetch_sub(1) <= 0)
            SetpointPending = false;
    }

    // Created by the control thread on first use and kept for the process's
    // life; each is driven by one bus thread only.
    std::unique_ptr<TModBUS> JumoBus;
    std::unique_ptr<TModBUS> TrmBus;
    // Set by the control thread before it starts the bus threads, which keep
    // their lines open by them.
    TLinePlan JumoLine;
    TLinePlan TrmLine;

private:
    std::mutex SetpointLock;
};
