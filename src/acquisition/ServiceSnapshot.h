#pragma once
#include "db/CycleTimes.h"
#include "eventlog/DateTime.h"
#include "signals/ValueGrid.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// One serial line's exchanges since the service started.
struct TLineTally {
    std::uint64_t Exchanges = 0;
    std::uint64_t Failed = 0;
    std::uint64_t CrcFailures = 0;
    std::uint64_t Timeouts = 0;
    bool Open = false;
};

// A signal's current calibrated value; not valid when it is no number.
struct TSignalReading {
    std::string Name;
    double Value = 0;
    bool Valid = false;
};

// Rows of one kind waiting in the spool, and the age of the oldest.
struct TSpoolTally {
    std::string Kind;
    std::int64_t Rows = 0;
    double OldestAgeSeconds = 0;
};

// What the window's pages show, taken from the service once per display tick
// on the GUI thread, or what a scrape of the metrics reads. Plain values only,
// so pages and metrics can be drawn (and tested) from a snapshot without
// threads or a database.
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
    // The set in use came from the local copy: from when; empty otherwise.
    std::string CopyNote;

    // For the metrics only (TakeMetricsSnapshot); the window's snapshot
    // leaves them as they are here. Lines 0 (JUMO, ITM-22) and 1 (TRM-202).
    std::array<TLineTally, 2> Lines{};
    std::vector<TSignalReading> Readings;
    std::vector<TSpoolTally> SpoolKinds;
    // When the newest state was stored (the service's start before that).
    TDateTime LastStateStored = 0;
    // The control cycle's periods: how many at or below each of
    // TCycleTimes::Bounds, how many in all and their sum in seconds.
    std::array<std::uint64_t, TCycleTimes::Bounds.size()> CyclesAtMost{};
    std::uint64_t CycleCountAll = 0;
    double CycleSeconds = 0;
    bool WorkConnected = false;
    std::uint64_t Outages = 0;
    std::string ServerInUse;
    std::uint64_t ServerChanges = 0;
    double Setpoint = 0;
    bool SetpointConfirmed = true;
    std::uint64_t SetpointConfirmedWrites = 0;
    // Event-log lines by level, in the order of EventLevels.
    std::array<std::uint64_t, 4> EventsByLevel{};
};

// The setpoint time shown while no setpoint has been taken.
inline constexpr const char* NoSetpointTimeText = "__.__.____ __:__:__";

// Which frame the "Состояние ПУ" grid shows.
enum class TPuFrame { Instant, Averaged };

// GUI thread: reads the counters, flags and frames the worker threads write,
// as the window shows them: the grid of `puFrame`, the spool's depth, the
// fault; the metrics-only values are left out.
TServiceSnapshot TakeSnapshot(const TServiceParts& parts, TPuFrame puFrame);
// GUI thread: the counters and flags with the metrics-only values (among
// them a query of the spool's rows by kind), without the window's grid.
TServiceSnapshot TakeMetricsSnapshot(const TServiceParts& parts);
