#include "db/SqlWork.h"

#include "db/ConflictRetry.h"
#include "db/PrivilegeRefusal.h"
#include "db/SqlFailure.h"
#include "db/SqlText.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "platform/Beep.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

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

TSqlWork::TSqlWork(TSqlConnection& connection, TSpool* spool)
    : LastCleanTime(Now()), Connection(connection), Spool(spool), StateStored(LastCleanTime)
{
}

// Under one lock: when `coalesce` says so, a waiting row of the same kind (a
// minute row: of the same minute) gives way to the new one, which goes to the
// end, behind whatever was queued after the old one; the row is appended
// unless the queue is full.
bool TSqlWork::Enqueue(TQueued item, bool coalesce)
{
    std::lock_guard lock(QueueLock);
    if (coalesce) {
        const auto same = std::find_if(SqlQueue.begin(), SqlQueue.end(), [&](const TQueued& waiting) {
            return !waiting.Taken && waiting.Kind == item.Kind && waiting.Row.Kind == item.Row.Kind &&
                   waiting.Row.RecMoment == item.Row.RecMoment;
        });
        if (same != SqlQueue.end())
            SqlQueue.erase(same);
    }
    if (SqlQueue.size() > QueueLimit)
        return false;
    try {
        SqlQueue.push_back(std::move(item));
    } catch (const std::exception&) {
        platform::Beep();
        return false;
    }
    return true;
}

bool TSqlWork::QueueSQL(const std::string& statement)
{
    return Enqueue({TKind::Plain, {{}, {}, statement, {}}}, false);
}

bool TSqlWork::QueueStateUpdate(const std::string& statement)
{
    return Enqueue({TKind::State, {{}, {}, statement, {}}}, true);
}

bool TSqlWork::QueueKept(const TKeptRow& row)
{
    if (Spool && !Connection.Connected()) {
        // Rows queued before the loss go first, so a minute's newest row wins.
        SpoolQueuedRows();
        Spool->Keep({row});
        return true;
    }
    if (Enqueue({TKind::Kept, row}, row.Kind == MinuteRowKind))
        return true;
    if (!Spool)
        return false;
    Spool->Keep({row});
    return true;
}

void TSqlWork::SpoolQueuedRows()
{
    if (!Spool)
        return;
    std::vector<TKeptRow> rows;
    {
        std::lock_guard lock(QueueLock);
        for (auto it = SqlQueue.begin(); it != SqlQueue.end();) {
            if (it->Kind == TKind::Kept && !it->Taken) {
                rows.push_back(std::move(it->Row));
                it = SqlQueue.erase(it);
            } else {
                ++it;
            }
        }
    }
    Spool->Keep(rows);
}

void TSqlWork::OpenSpool()
{
    if (!Spool)
        return;
    Spool->Open();
    if (Spool->Depth() > 0)
        Outage.ExpectReplay();
}

void TSqlWork::ConnectionLost(const std::string& serverText)
{
    // The rows kept from here on are the outage's.
    if (Outage.Lost(serverText) && Spool)
        Spool->TakeKeptCount();
}

void TSqlWork::ConnectionMade()
{
    Outage.Resumed(Spool ? Spool->TakeKeptCount() : 0);
}

std::size_t TSqlWork::QueueCount() const
{
    std::lock_guard lock(QueueLock);
    return SqlQueue.size();
}

std::vector<std::string> TSqlWork::QueuedStatements() const
{
    std::lock_guard lock(QueueLock);
    std::vector<std::string> statements;
    for (const TQueued& item : SqlQueue)
        statements.push_back(item.Row.Statement);
    return statements;
}

// Runs the first queued statement and drops it, also when it failed: a
// statement is retried only after a conflict (ConflictRetry.h), but a
// minute or journal row that failed with the connection, or on a server that
// cannot store just now, is kept in the spool. Lost when the connection is
// gone, so that statements not yet sent stay queued for the reconnection
// instead of failing one after the other.
TSqlWork::TStep TSqlWork::ExecuteFirst(TSqlConnection& connection)
{
    if (!connection.Connected())
        return TStep::Lost;
    TQueued item;
    {
        std::lock_guard lock(QueueLock);
        if (SqlQueue.empty())
            return TStep::Empty;
        SqlQueue.front().Taken = true;
        item = SqlQueue.front();
    }
    std::optional<ESqlError> failure;
    try {
        ExecuteRetryingConflicts(connection, item.Row.Statement);
    } catch (const ESqlError& e) {
        failure = e;
    }
    {
        std::lock_guard lock(QueueLock);
        SqlQueue.pop_front();
    }
    if (failure)
        Failed(item, *failure);
    else
        Succeeded(item);
    return connection.Connected() ? TStep::Ran : TStep::Lost;
}

void TSqlWork::Succeeded(const TQueued& item)
{
    Refusals.Stored(KindName(item));
    if (item.Kind == TKind::State)
        StateStored = Now();
    else if (item.Kind == TKind::Kept && item.Row.Kind == MinuteRowKind && Spool && Spool->Depth() > 0) {
        Spool->ForgetMinute(item.Row.RecMoment);
        // The newer row of a kept minute may be what empties the spool.
        TellReplayWhenEmpty();
    }
}

void TSqlWork::TellReplayWhenEmpty()
{
    if (Spool->Depth() != 0)
        return;
    Outage.Replayed(Written);
    Written = 0;
}

// A row kept through a lost connection is told with the outage; a refusal
// of the server, once with its reason; any other statement is dropped.
void TSqlWork::Failed(const TQueued& item, const ESqlError& error)
{
    const TSqlFailure failure = ClassifySqlFailure(error.Code);
    const bool keep = Spool && item.Kind == TKind::Kept && RowWorthKeeping(failure);
    if (failure == TSqlFailure::ConnectionLost) {
        ConnectionLost(error.what());
        if (!keep)
            AddEvent(TEventLevel::Error, "*** SQL error: " + SqlQuote(item.Row.Statement));
    } else if (PrivilegeRefused(error.Code)) {
        NoteRefusal(error.what());
    } else {
        Refusals.Refused(KindName(item), error.Code, error.what(), item.Row.Statement, keep);
    }
    if (keep)
        Spool->Keep({item.Row});
}

std::string TSqlWork::KindName(const TQueued& item)
{
    switch (item.Kind) {
    case TKind::State:
        return "state";
    case TKind::Kept:
        return item.Row.Kind;
    default:
        return "plain";
    }
}

// The oldest kept rows, in one transaction so that the batch costs the
// server one commit; they leave the spool once committed. A row the server
// refuses is logged and given up; a server that cannot store just now (a
// conflict too, which has rolled the whole batch back, so no statement of it
// is run again alone) is asked again after a pause; a lost connection leaves
// every row kept.
void TSqlWork::Replay(TSqlConnection& connection)
{
    if (!Spool || Spool->Depth() == 0 ||
        (ReplayPaused && platform::TickCount() - ReplayPausedFrom < ReplayPauseMs))
        return;
    ReplayPaused = false;
    ReplayBatch(connection, Spool->Oldest(ReplayRowsPerTick), platform::TickCount(), ReplayBudgetMs);
}

void TSqlWork::ReplayBatch(TSqlConnection& connection, const std::vector<TSpooledRow>& rows, std::uint32_t start,
                           std::uint32_t budgetMs)
{
    std::vector<std::int64_t> stored, refused;
    try {
        connection.Execute("start transaction");
        for (const TSpooledRow& row : rows) {
            if (platform::TickCount() - start >= budgetMs)
                break;
            ReplayRow(connection, row, stored, refused);
        }
        connection.Execute("commit");
    } catch (const ESqlError& e) {
        ReplayFailed(connection, e);
        Spool->Remove(refused);
        return;
    }
    Written += static_cast<std::int64_t>(stored.size());
    stored.insert(stored.end(), refused.begin(), refused.end());
    Spool->Remove(stored);
    TellReplayWhenEmpty();
}

// Throws ESqlError when the row cannot be stored now.
void TSqlWork::ReplayRow(TSqlConnection& connection, const TSpooledRow& row, std::vector<std::int64_t>& stored,
                         std::vector<std::int64_t>& refused)
{
    try {
        connection.Execute(row.Statement);
        stored.push_back(row.Id);
        Refusals.Stored(row.Kind);
    } catch (const ESqlError& e) {
        const TSqlFailure failure = ClassifySqlFailure(e.Code);
        if (failure != TSqlFailure::ConnectionLost)
            Refusals.Refused(row.Kind, e.Code, e.what(), row.Statement, failure == TSqlFailure::ServerBusy);
        if (failure != TSqlFailure::Rejected)
            throw;
        refused.push_back(row.Id);
    }
}

void TSqlWork::ReplayFailed(TSqlConnection& connection, const ESqlError& error)
{
    if (ClassifySqlFailure(error.Code) == TSqlFailure::ConnectionLost) {
        ConnectionLost(error.what());
        return;
    }
    try {
        connection.Execute("rollback");
    } catch (const ESqlError&) {
        // The session went meanwhile; the server dropped the transaction with it.
    }
    ReplayPaused = true;
    ReplayPausedFrom = platform::TickCount();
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
    if (closeFlag || WorkBusy.exchange(true))
        return;
    TBusyGuard busy(WorkBusy);
    try {
        if (Spool)
            Spool->Retry();
        int executed = 0;
        TStep step = TStep::Ran;
        while (executed < StatementsPerTick && (step = ExecuteFirst(Connection)) == TStep::Ran)
            ++executed;
        if (step == TStep::Lost) {
            SpoolQueuedRows();
            return;
        }
        Replay(Connection);
        if (autoCleanFlag && databaseSize > minCleanDays &&
            WholeHoursBetween(Now(), LastCleanTime) >= cleanIntervalHours)
            QueueCleanup(databaseSize);
    } catch (...) {
        platform::Beep();
    }
}

bool TSqlWork::SelectValue(const std::string& statement, TSqlValue& value)
{
    // Nobody would serve it: the select timer waits for the connection.
    if (!Connection.Connected())
        return false;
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
        AddEvent(TEventLevel::Error, "*** SELECT error: " + SqlQuote(statement));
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
            } catch (const ESqlError& e) {
                // A failed request is not logged; its requester gets false.
                if (ClassifySqlFailure(e.Code) == TSqlFailure::ConnectionLost)
                    ConnectionLost(e.what());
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
    TStep step = TStep::Ran;
    while (step == TStep::Ran && platform::TickCount() - start < timeoutMs)
        step = ExecuteFirst(connection);
    return QueueCount() == 0;
}

// A run whose acquisition never opened the work connection kept even its
// journal rows in the spool; without this they would reach the journal only
// when some later run stores again.
bool TSqlWork::JournalRowsKept() const
{
    return Spool && Spool->Depth() > 0 && !Connection.Connected() && !Spool->Oldest(1, JournalRowKind).empty();
}

// Throws ESqlError when the server cannot be reached.
bool TSqlWork::FlushBySpare(std::uint32_t start, std::uint32_t timeoutMs)
{
    const bool journalKept = JournalRowsKept();
    if (QueueCount() == 0 && !journalKept)
        return true;
    const auto left = [&] { return timeoutMs - std::min(timeoutMs, platform::TickCount() - start); };
    TSqlConnection spare;
    spare.SetParams(Connection.Params());
    // No statement may wait beyond what is left of the flush's time.
    spare.SetTimeouts(Connection.ConnectTimeoutLimit(),
                      std::clamp<unsigned>(left() / 1000, 1, Connection.IoTimeout()));
    SetConnectionParam(spare, "ConnectTimeout", std::to_string(std::max<std::uint32_t>(1, left() / 1000)));
    spare.Connect();
    if (!RunWhileTime(spare, start, timeoutMs))
        return false;
    if (journalKept && left() > 0)
        ReplayBatch(spare, Spool->Oldest(ReplayRowsPerTick, JournalRowKind), start, timeoutMs);
    return true;
}

bool TSqlWork::FlushQueue(std::uint32_t timeoutMs)
{
    const std::uint32_t start = platform::TickCount();
    if (QueueCount() == 0 && !JournalRowsKept())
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
        if (RunWhileTime(Connection, start, timeoutMs) && Connection.Connected())
            return true;
        if (!Connection.Connected() && FlushBySpare(start, timeoutMs))
            return true;
    } catch (...) {
        // Whatever could not be written waits in the spool.
    }
    SpoolQueuedRows();
    return false;
}
