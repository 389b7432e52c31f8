#pragma once
#include "eventlog/DateTime.h"
#include "signals/ValueGrid.h"

#include <array>
#include <cstdint>

class TReceptionService;

// What the window's pages show, taken from the service once per display tick
// on the GUI thread. Plain values only, so pages can be drawn (and tested)
// from a snapshot without threads or a database.
struct TServiceSnapshot {
    TDateTime Now = 0;
    bool ControlRunFlag = false;
    std::int32_t CycleCount = 0;
    std::int32_t ErrorCount = 0;
    TDateTime RunStartTime = 0;
    std::int32_t jumo_cycle_count = 0;
    std::int32_t itm22_cycle_count = 0;
    std::int32_t trm202_cycle_count = 0;
    // Device slots 0 JUMO, 1 ITM-22, 2 TRM-202.
    std::array<TDateTime, 3> LastPollTime{};
    std::array<std::int32_t, 3> PollErrors{};
    // No write of the last setpoint was confirmed by the controller yet,
    // after the passes that are allowed before it is told.
    bool SetpointUnreached = false;
    // The "Состояние ПУ" grid: the instantaneous or the averaged frame.
    TValueGridRows PuRows;
    // The emulator frame and the moment it was accepted.
    TDateTime EmulMoment = 0;
};

// Which frame the "Состояние ПУ" grid shows.
enum class TPuFrame { Instant, Averaged };

// GUI thread: reads the counters, flags and frames the worker threads write.
TServiceSnapshot TakeSnapshot(const TReceptionService& service, TPuFrame puFrame);
