#pragma once
#include "eventlog/DateTime.h"
#include "signals/ValueGrid.h"

#include <array>
#include <cstdint>
#include <string>

struct TServiceParts;

// Where the service stands in its life. Running and Stopping follow the
// worker threads; the others follow the start-up load and the exit.
enum class TServiceState {
    NotLoaded,  // the configuration file has not been read yet
    Loading,    // the file is read; connection rounds, upgrade and signal load run
    Ready,      // loaded, no worker thread runs
    Running,    // the worker threads run
    Stopping,   // a stop was asked and a worker thread still runs
    Ended,      // the exit has run
};

// What the window's pages show, taken from the service once per display tick
// on the GUI thread. Plain values only, so pages can be drawn (and tested)
// from a snapshot without threads or a database.
struct TServiceSnapshot {
    TDateTime Now = 0;
    TServiceState State = TServiceState::NotLoaded;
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
    // Rows waiting in the spool for the database.
    std::int64_t SpoolDepth = 0;
    // Why the last start failed, and the fault that ended the last run;
    // empty when none.
    std::string StartFailure;
    std::string ThreadFault;
};

// The setpoint time shown while no setpoint has been taken.
inline constexpr const char* NoSetpointTimeText = "__.__.____ __:__:__";

// Which frame the "Состояние ПУ" grid shows.
enum class TPuFrame { Instant, Averaged };

// GUI thread: reads the counters, flags and frames the worker threads write.
TServiceSnapshot TakeSnapshot(const TServiceParts& parts, TPuFrame puFrame);
