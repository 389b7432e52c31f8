#pragma once
#include "acquisition/ServiceSnapshot.h"
#include "db/SqlValue.h"
#include "eventlog/DateTime.h"

#include <atomic>
#include <cstdint>
#include <string>

class TJournal;
class TServerClock;
class TSignalModel;
class TSqlConnection;
class TSqlWork;
struct TBusState;

// The operator's density setpoint. Table control_vector is its command
// channel: the newest row is the task in force, whoever inserted it.
class TSetpointTask {
public:
    // Rows count in `clock`'s time, the server's, which dates them.
    TSetpointTask(TSqlWork& work, TJournal& journal, TSignalModel& signals, TBusState& bus,
                  const std::atomic<int>& maxWriteCount, TServerClock& clock);

    // RecMoment of the newest row taken; only later rows are taken. The
    // program's start, in the host's time until PlaceStart.
    std::atomic<TDateTime> ControlTime;
    // A cycle's margin: a run may have ended between storing its state and
    // reading control_vector.
    static constexpr TDateTime UnwatchedMargin = 2.0 / 86400;

    // Control thread, before everything else the cycles do with the task:
    // puts ControlTime at the program's start in the server's time, so that
    // no skew of the host's clock holds back a row or takes one set before
    // the start. A row of the start's own second counts as new. False while
    // the server's clock cannot be read (the next cycle tries again).
    bool PlaceStart();

    // Control thread, before the first ReadSetpoint of the process: rows
    // inserted since `lastStored` (the previous run's last stored state, in
    // the server's clock) were inserted while no run watched the table; the
    // newest of them is taken like a new one. Otherwise a task set during a
    // restart would never reach the controllers.
    void TakeRowsSince(TDateTime lastStored);

    // Control thread, once per cycle: takes a newer row, journals it and arms
    // the write. False when a query failed (the row is tried again next cycle).
    // A row whose setpoint is not a finite single-precision number is
    // journaled and logged as refused and changes nothing else.
    bool ReadSetpoint();

    // What the "Задания" page shows.
    struct TView {
        std::string TimeText = NoSetpointTimeText;
        std::string ValueText;
    };
    // GUI thread: refreshes `view` when another task was taken since the last
    // call; false when nothing changed.
    bool ShowSetpoint(TView& view);

    // "Установить": takes the operator's text (locale decimal separator, a
    // finite number in single-precision range), inserts the task row on the
    // user connection, then sets SetpointPLSZ and journals it. Returns an
    // empty text on success, else what to tell the operator. Throws ESqlError
    // when the insert fails; the setpoint in force then stays.
    std::string SetNewSetpoint(TSqlConnection& userConnection, const std::string& text);

    static std::string InsertStatement(double setpoint);

private:
    void Take(const TSqlValue& value, const std::string& user);

    TSqlWork& Work;
    TJournal& Journal;
    TSignalModel& Signals;
    TBusState& Bus;
    const std::atomic<int>& MaxWriteCount;
    TServerClock& Clock;
    // The monotonic count at the program's start.
    const std::int64_t StartMs;
    // Control thread: ControlTime is in the server's time.
    bool StartPlaced = false;
    TDateTime ShownControlTime = 0;
};
