#include "db/SqlWork.h"

#include "db/ConflictRetry.h"
#include "db/SqlText.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "platform/Beep.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr double msPerDay = 86400000.0;
constexpr std::int64_t msPerHour = 3600000;
constexpr std::int64_t cleanIntervalHours = 2;
constexpr std::int32_t minCleanDays = 30;

std::int64_t WholeHoursBetween(TDateTime a, TDateTime b)
{
    return std::llround(std::fabs(a - b) * msPerDay) / msPerHour;
}

// Clears a flag when the scope ends, whatever path leaves it.
class TBusyGuard {
public:
    explicit TBusyGuard(std::atomic<bool>& flag) : Flag(flag) {}
    ~TBusyGuard() { Flag.store(false, std::memory_order_release); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    std::atomic<bool>& Flag;
};

}  // namespace

TSqlWork::TSqlWork(TSqlConnection& connection)
    : LastCleanTime(Now()), Connection(connection)
{
}

bool TSqlWork::QueueSQL(const std::string& statement)
{
    std::lock_guard lock(QueueLock);
    if (SqlQueue.size() > QueueLimit)
        return false;
    try {
        SqlQueue.push_back(statement);
    } catch (const std::exception&) {
        platform::Beep();
        return false;
    }
    return true;
}

std::size_t TSqlWork::QueueCount() const
{
    std::lock_guard lock(QueueLock);
    return SqlQueue.size();
}

std::vector<std::string> TSqlWork::QueuedStatements() const
{
    std::lock_guard lock(QueueLock);
    return {SqlQueue.begin(), SqlQueue.end()};
}

// Runs the first queued statement and drops it, also when it failed: a
// statement is retried only after a conflict (ConflictRetry.h). False when there was nothing to run or the
// connection is gone, so that statements not yet sent stay queued for the
// reconnection instead of failing one after the other.
bool TSqlWork::ExecuteFirst(TSqlConnection& connection)
{
    if (!connection.Connected())
        return false;
    std::string statement;
    {
        std::lock_guard lock(QueueLock);
        if (SqlQueue.empty())
            return false;
        statement = SqlQueue.front();
    }
    try {
        ExecuteRetryingConflicts(connection, statement);
    } catch (const ESqlError&) {
        AddEvent("*** SQL error: " + SqlQuote(statement), 0);
    }
    {
        std::lock_guard lock(QueueLock);
        SqlQueue.pop_front();
    }
    return connection.Connected();
}

void TSqlWork::QueueCleanup(std::int32_t databaseSize)
{
    LastCleanTime = Now();
    const std::string condition =
        " where DATEDIFF( CURDATE(), RecMoment ) > " + std::to_string(databaseSize);
    QueueSQL("delete from pu_data " + condition);
    QueueSQL("delete from control_log " + condition);
    QueueSQL("delete from control_vector " + condition);
}

void TSqlWork::TimerMySQL_workTimer(bool closeFlag, bool autoCleanFlag, std::int32_t databaseSize)
{
    if (closeFlag || !Connection.Connected() || WorkBusy.exchange(true))
        return;
    TBusyGuard busy(WorkBusy);
    try {
        int executed = 0;
        while (executed < StatementsPerTick && ExecuteFirst(Connection))
            ++executed;
        if (autoCleanFlag && databaseSize > minCleanDays &&
            WholeHoursBetween(Now(), LastCleanTime) >= cleanIntervalHours)
            QueueCleanup(databaseSize);
    } catch (...) {
        platform::Beep();
    }
}

bool TSqlWork::SelectValue(const std::string& statement, TSqlValue& value)
{
    try {
        auto item = std::make_shared<TMySQL_select_item>();
        item->SQL = statement;
        std::unique_lock lock(SelectLock);
        SelectQueue.push_back(item);
        if (item->Event.wait_for(lock, std::chrono::milliseconds(SelectTimeoutMs),
                                 [&] { return item->Done; })) {
            value = std::move(item->Result);
            return true;
        }
        // Still queued: the timer drops it unserved. Already taken: the timer
        // sees the flag and stores nothing. Either way the last owner frees it.
        item->Abandoned = true;
        return false;
    } catch (const std::exception&) {
        AddEvent("*** SELECT error: " + SqlQuote(statement), 0);
        return false;
    }
}

std::size_t TSqlWork::PendingSelects() const
{
    std::lock_guard lock(SelectLock);
    return SelectQueue.size();
}

// The first request whose requester still waits; abandoned ones before it
// are dropped and do not count against the per-tick limit.
std::shared_ptr<TMySQL_select_item> TSqlWork::FirstLiveRequest()
{
    std::lock_guard lock(SelectLock);
    while (!SelectQueue.empty() && SelectQueue.front()->Abandoned)
        SelectQueue.pop_front();
    return SelectQueue.empty() ? nullptr : SelectQueue.front();
}

// After a failed query the requester is left to run into its time-out.
void TSqlWork::Complete(const std::shared_ptr<TMySQL_select_item>& item, bool ok, TSqlValue value)
{
    std::lock_guard lock(SelectLock);
    auto it = std::find(SelectQueue.begin(), SelectQueue.end(), item);
    if (it != SelectQueue.end())
        SelectQueue.erase(it);
    if (ok && !item->Abandoned) {
        item->Result = std::move(value);
        item->Done = true;
        item->Event.notify_one();
    }
}

void TSqlWork::TimerMySQL_selectTimer(bool closeFlag)
{
    if (closeFlag || !Connection.Connected() || SelectBusy.exchange(true))
        return;
    TBusyGuard busy(SelectBusy);
    try {
        for (int handled = 0; handled < SelectsPerTick && Connection.Connected(); ++handled) {
            auto item = FirstLiveRequest();
            if (!item)
                break;
            TSqlValue value;
            bool ok = false;
            try {
                value = Connection.SelectValue(item->SQL, "Rez");
                ok = true;
            } catch (const ESqlError&) {
                // A failed request is not logged; its requester gets false.
            }
            Complete(item, ok, std::move(value));
        }
    } catch (...) {
        platform::Beep();
    }
}

bool TSqlWork::RunWhileTime(TSqlConnection& connection, std::uint32_t start,
                            std::uint32_t timeoutMs)
{
    bool more = true;
    while (more && platform::TickCount() - start < timeoutMs)
        more = ExecuteFirst(connection);
    return QueueCount() == 0;
}

bool TSqlWork::FlushQueue(std::uint32_t timeoutMs)
{
    const std::uint32_t start = platform::TickCount();
    if (QueueCount() == 0)
        return true;
    // The control thread flushes at its end while the GUI thread may be in a
    // work tick, which ends after its dozen statements; what it leaves is ours.
    while (WorkBusy.exchange(true)) {
        if (platform::TickCount() - start >= timeoutMs)
            return false;
        platform::Sleep(5);
    }
    TBusyGuard busy(WorkBusy);
    try {
        if (RunWhileTime(Connection, start, timeoutMs))
            return true;
        if (Connection.Connected())
            return false;
        TSqlConnection spare;
        spare.SetParams(Connection.Params());
        const std::uint32_t left = timeoutMs - std::min(timeoutMs, platform::TickCount() - start);
        SetConnectionParam(spare, "ConnectTimeout", std::to_string(std::max<std::uint32_t>(1, left / 1000)));
        spare.Connect();
        return RunWhileTime(spare, start, timeoutMs);
    } catch (...) {
        return false;
    }
}
