#pragma once
#include "db/SqlConnection.h"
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
class TSqlWork {
public:
    // A statement is accepted while at most this many wait, so 101 can wait.
    static constexpr std::size_t QueueLimit = 100;
    static constexpr int StatementsPerTick = 12;
    static constexpr int SelectsPerTick = 12;
    static constexpr std::uint32_t SelectTimeoutMs = 5500;
    static constexpr std::uint32_t FlushTimeoutMs = 2000;

    explicit TSqlWork(TSqlConnection& connection);
    TSqlWork(const TSqlWork&) = delete;
    TSqlWork& operator=(const TSqlWork&) = delete;

    // Any thread. False when the queue is full (the statement is dropped).
    bool QueueSQL(const std::string& statement);
    // Control thread only: the GUI thread runs the requests and would wait for
    // itself. True when column Rez of the first row arrived within 5,500 ms;
    // otherwise false and `value` untouched.
    bool SelectValue(const std::string& statement, TSqlValue& value);

    // One tick of the work timer (GUI thread): runs up to 12 queued statements
    // and queues the automatic deletion every two hours.
    void TimerMySQL_workTimer(bool closeFlag, bool autoCleanFlag, std::int32_t databaseSize);
    // One tick of the select timer (GUI thread): serves up to 12 requests.
    void TimerMySQL_selectTimer(bool closeFlag);

    // Runs what is queued, ignoring the per-tick limit, until the queue is empty
    // or `timeoutMs` has passed; for the shutdown paths, which would otherwise
    // lose their last journal rows. When the work connection has already been
    // closed, a short-lived connection with its parameters does the work.
    // True when the queue was emptied.
    bool FlushQueue(std::uint32_t timeoutMs = FlushTimeoutMs);

    std::size_t QueueCount() const;
    std::vector<std::string> QueuedStatements() const;
    std::size_t PendingSelects() const;

    // Moment of the last automatic deletion; GUI thread only.
    TDateTime LastCleanTime;

private:
    bool ExecuteFirst(TSqlConnection& connection);
    void QueueCleanup(std::int32_t databaseSize);
    std::shared_ptr<TMySQL_select_item> FirstLiveRequest();
    void Complete(const std::shared_ptr<TMySQL_select_item>& item, bool ok, TSqlValue value);
    bool RunWhileTime(TSqlConnection& connection, std::uint32_t start, std::uint32_t timeoutMs);

    TSqlConnection& Connection;

    mutable std::mutex QueueLock;
    std::deque<std::string> SqlQueue;

    mutable std::mutex SelectLock;
    std::deque<std::shared_ptr<TMySQL_select_item>> SelectQueue;

    // Keep a tick from nesting inside itself (a modal loop inside a handler).
    std::atomic<bool> WorkBusy{false};
    std::atomic<bool> SelectBusy{false};
};
