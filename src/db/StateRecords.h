#pragma once
#include "db/CycleTimes.h"
#include "db/ServerClock.h"
#include "db/SqlWork.h"

#include <atomic>
#include <optional>
#include <utility>

class TSignalModel;

// Publishes each control cycle's values: the one-row current state in
// last_state and the current minute's row of pu_data, both through the
// work queue. Control thread only.
class TStateRecords {
public:
    static constexpr std::uint32_t SettleMs = 200;

    // Minute rows take their time from `clock`.
    TStateRecords(TSqlWork& work, const TServerClock& clock);

    // Makes sure, once per process, that last_state holds exactly one row,
    // then queues the UPDATE of the instantaneous values. False only when
    // building the statement failed.
    bool UpdateStateRecord(const TSignalModel& model);
    // Queues the REPLACE of the current minute's averaged values, a row kept
    // through an outage. False when building the statement failed or the row
    // was lost (told at error level, once until a row is kept again). A
    // minute older than the newest one stored is never written: time that
    // went back (told once) would replace rows of the past.
    bool Update_PAF_record(const TSignalModel& model);

    // Set once a row count of last_state has been read and acted on; until
    // then every UpdateStateRecord asks again. Never cleared.
    std::atomic<bool> StateRowReady{false};

    // The periods between updates, that is the control cycle's as it ran.
    TCycleTimes CyclePeriods;

    // The moment the state row held before this process first updated it:
    // when a run last stored its state. Given once, after the first update
    // was queued; nothing when the table had no single row.
    std::optional<TDateTime> TakePreviousStateMoment() { return std::exchange(PreviousStateMoment, std::nullopt); }

private:
    void NormaliseStateRow();
    void ReadPreviousStateMoment();

    void TimeCycle();
    bool MinuteIsPast(TDateTime now, const std::string& minute);

    std::optional<TDateTime> PreviousStateMoment;
    bool LossTold = false;
    // Control thread: the newest minute a row was queued for, and the time
    // that row was made at.
    std::string NewestMinute;
    TDateTime NewestTime = 0;
    bool StepTold = false;
    // Control thread: the tick count of the previous update, 0 before it.
    std::uint32_t PreviousUpdateTick = 0;

    TSqlWork& Work;
    const TServerClock& Clock;
};
