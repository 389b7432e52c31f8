#pragma once
#include "db/KeptRow.h"
#include "db/OutageLog.h"
#include "db/RefusalLog.h"
#include "db/SqlConnection.h"
#include "db/Spool.h"
#include "eventlog/DateTime.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One SELECT request handed from the control thread to the select timer. It
// is shared by the requester and the queue, so it is freed exactly once, by
// whichever lets go last; the result lands here, never in the requester's
// variable, so a requester that gave up cannot be written into.
struct TMySQL_select_item {
    std::string SQL;
    TSqlValue Result;
    bool Done = false;       // Result stored; guarded by the select lock
    bool Abandoned = false;  // requester stopped waiting; guarded by the select lock
    std::condition_variable Event;
};

// The two hand-over points between the threads that want SQL run on the work
// connection and the GUI timers that run it there: the statement queue and
// the one-value SELECT requests.
//
// With a spool, minute and journal rows outlive an outage: a row that finds
// the connection closed or the queue full, or whose statement fails with the
// connection or on a server that cannot store just now, is committed to the
// spool, and the work timer replays the spool, oldest first and a bounded
// share per tick, once the live statements of the tick have run.
class TSqlWork {
public:
    // A statement is accepted while at most this many wait, so 101 can wait.
    static constexpr std::size_t QueueLimit = 100;
    static constexpr int StatementsPerTick = 12;
    static constexpr int SelectsPerTick = 12;
    static constexpr std::uint32_t SelectTimeoutMs = 5500;
    static constexpr std::uint32_t FlushTimeoutMs = 2000;
    // Replay per tick: at most this many rows, and no new row once this much
    // of the tick has passed.
    static constexpr std::size_t ReplayRowsPerTick = 50;
    static constexpr std::uint32_t ReplayBudgetMs = 40;
    // A server that cannot store rows is asked again after this pause.
    static constexpr std::uint32_t ReplayPauseMs = 5000;

    explicit TSqlWork(TSqlConnection& connection, TSpool* spool = nullptr);
    TSqlWork(const TSqlWork&) = delete;
    TSqlWork& operator=(const TSqlWork&) = delete;

    // Any thread. False when the queue is full (the statement is dropped).
    bool QueueSQL(const std::string& statement);
    // Any thread: the UPDATE of last_state. One that waits unsent is replaced
    // by the newer, so the first state written after an outage is the current
    // one. False when the queue is full.
    bool QueueStateUpdate(const std::string& statement);
    // Any thread: a minute or journal row. A minute row replaces a waiting
    // one of the same minute. With a spool, a row that finds the connection
    // closed or the queue full is kept there; false when it is lost.
    bool QueueKept(const TKeptRow& row);
    // Control thread only: the GUI thread runs the requests and would wait for
    // itself. True when column Rez of the first row arrived within 5,500 ms;
    // otherwise false and `value` untouched; false at once while the
    // connection is closed.
    bool SelectValue(const std::string& statement, TSqlValue& value);

    // One tick of the work timer (GUI thread): runs up to 12 queued statements,
    // replays kept rows, and queues the automatic deletion every two hours.
    void TimerMySQL_workTimer(bool closeFlag, bool autoCleanFlag, std::int32_t databaseSize);
    // One tick of the select timer (GUI thread): serves up to 12 requests.
    void TimerMySQL_selectTimer(bool closeFlag);

    // Runs what is queued, ignoring the per-tick limit, until the queue is empty
    // or `timeoutMs` has passed; for the shutdown paths, which would otherwise
    // lose their last journal rows. When the work connection has already been
    // closed, a short-lived connection with its parameters does the work.
    // Rows still waiting at the end go to the spool; journal rows the spool
    // kept while the work connection was closed go along while time is left.
    // True when the queue was emptied.
    bool FlushQueue(std::uint32_t timeoutMs = FlushTimeoutMs);
    // Moves the minute and journal rows waiting in the queue to the spool.
    void SpoolQueuedRows();

    // Opens the spool an earlier run left, so that its rows are replayed and
    // told once written.
    void OpenSpool();
    // The control thread's view of the work connection: a connection that
    // failed (its server's text), and one made.
    void ConnectionLost(const std::string& serverText);
    void ConnectionMade();

    // Outages of the work connection since the service started.
    std::uint64_t Outages() const { return Outage.Count(); }
    // When an UPDATE of last_state was last stored; the construction's
    // moment until one is.
    TDateTime LastStateStored() const { return StateStored.load(); }

    std::size_t QueueCount() const;
    std::vector<std::string> QueuedStatements() const;
    std::size_t PendingSelects() const;

    // Moment of the last automatic deletion; GUI thread only.
    TDateTime LastCleanTime;

private:
    enum class TKind { Plain, State, Kept };
    struct TQueued {
        TKind Kind = TKind::Plain;
        TKeptRow Row;  // Row.Statement is what runs, whatever the kind
        bool Taken = false;  // running now: a newer row must not replace it
    };
    enum class TStep { Ran, Empty, Lost };

    bool Enqueue(TQueued item, bool coalesce);
    TStep ExecuteFirst(TSqlConnection& connection);
    void Succeeded(const TQueued& item);
    void Failed(const TQueued& item, const ESqlError& error);
    static std::string KindName(const TQueued& item);
    void Replay(TSqlConnection& connection);
    void ReplayBatch(TSqlConnection& connection, const std::vector<TSpooledRow>& rows, std::uint32_t start,
                     std::uint32_t budgetMs);
    bool JournalRowsKept() const;
    bool FlushBySpare(std::uint32_t start, std::uint32_t timeoutMs);
    void ReplayRow(TSqlConnection& connection, const TSpooledRow& row, std::vector<std::int64_t>& stored,
                   std::vector<std::int64_t>& refused);
    void ReplayFailed(TSqlConnection& connection, const ESqlError& error);
    void QueueCleanup(std::int32_t databaseSize);
    void TellReplayWhenEmpty();
    std::shared_ptr<TMySQL_select_item> FirstLiveRequest();
    void Complete(const std::shared_ptr<TMySQL_select_item>& item, bool ok, TSqlValue value);
    bool RunWhileTime(TSqlConnection& connection, std::uint32_t start, std::uint32_t timeoutMs);

    TSqlConnection& Connection;
    TSpool* const Spool;
    TOutageLog Outage;
    TRefusalLog Refusals;
    // GUI thread: rows the replay stored since the spool last ran empty, and
    // the tick count before which the replay waits.
    std::int64_t Written = 0;
    std::uint32_t ReplayPausedFrom = 0;
    bool ReplayPaused = false;

    mutable std::mutex QueueLock;
    std::deque<TQueued> SqlQueue;

    mutable std::mutex SelectLock;
    std::deque<std::shared_ptr<TMySQL_select_item>> SelectQueue;

    // Keep a tick from nesting inside itself (a modal loop inside a handler).
    std::atomic<bool> WorkBusy{false};
    std::atomic<bool> SelectBusy{false};
    std::atomic<TDateTime> StateStored;
};
