#include "db/Spool.h"

#include "db/SqliteStatement.h"

#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"
#include "platform/Clock.h"
#include "platform/FileMode.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Counts `row` in its kind, which it may begin.
void AddToKinds(std::vector<TSpoolKind>& kinds, const TSpooledRow& row)
{
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const TSpoolKind& k) { return k.Kind == row.Kind; });
    if (it == kinds.end())
        it = kinds.insert(std::upper_bound(kinds.begin(), kinds.end(), row.Kind,
                                           [](const std::string& kind, const TSpoolKind& k) { return kind < k.Kind; }),
                          {row.Kind, 0, row.RecMoment});
    ++it->Rows;
    it->OldestMoment = std::min(it->OldestMoment, row.RecMoment);
}

// A name beside the file that no earlier damaged file took.
fs::path AsideName(const fs::path& file)
{
    const std::string stem = file.string() + ".damaged-" + FormatDateTime("yyyymmdd-hhnnss", Now());
    fs::path aside = stem;
    for (int n = 2; fs::exists(aside); ++n)
        aside = stem + "-" + std::to_string(n);
    return aside;
}

// When the rows overflow, this share of the capacity goes at once, so that
// a long outage is told in a few lines rather than one a minute.
constexpr std::int64_t EvictShare = 100;

// A reader (the check helper, the sqlite3 shell) may hold the file a moment;
// a file that already failed is not waited for, so no thread stalls on it.
constexpr int BusyWaitMs = 2000;

}  // namespace

TSpool::TSpool(fs::path file)
    : Path(std::move(file))
{
}

TSpool::~TSpool()
{
    Close();
}

void TSpool::SetCapacity(std::int64_t rows)
{
    MaxRows = std::max<std::int64_t>(1, rows);
}

void TSpool::SetMemoryCapacity(std::int64_t rows)
{
    std::lock_guard lock(Lock);
    Waiting.SetCapacity(rows);
}

void TSpool::Run(const char* sql)
{
    SqliteExec(Db, sql);
}

// Under the lock: the open file, made when `create` says so. Throws ESqliteError.
bool TSpool::Ready(bool create)
{
    if (Db)
        return true;
    std::error_code error;
    if (!create && !fs::exists(Path, error))
        return false;
    return OpenFile(create);
}

bool TSpool::OpenFile(bool create)
{
    // The rows and statements of the plant are for the service's account
    // alone; SQLite gives its journal files the mode of the file.
    if (create)
        platform::CreateFileWithMode(Path, 0600);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(Path.c_str(), &Db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const ESqliteError error{rc, Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc)};
        Close();
        throw error;
    }
    try {
        Prepare();
    } catch (const ESqliteError&) {
        // Half made (a full disk): opened again from the start next time.
        Close();
        throw;
    }
    return true;
}

// Under the lock: the open file's settings, check and table.
void TSpool::Prepare()
{
    sqlite3_busy_timeout(Db, Failing ? 0 : BusyWaitMs);
    Run("PRAGMA synchronous=FULL");
    // Once per file: a file opened again after a failure was checked before.
    if (!Checked) {
        SqliteQuickCheck(Db);
        Checked = true;
    }
    Run("CREATE TABLE IF NOT EXISTS spool(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
        "rec_moment TEXT NOT NULL, statement TEXT NOT NULL)");
    Run("CREATE INDEX IF NOT EXISTS spool_moment ON spool(kind, rec_moment)");
    TSqliteStatement count(Db, "SELECT count(*) FROM spool");
    count.Step();
    FileRows = count.Int(0);
}

// Under the lock: a damaged file is moved aside (the next row starts a new
// one); any other failure begins a time of rows held in memory, told once.
void TSpool::Trouble(int code, const std::string& what)
{
    if (SqliteDamaged(code)) {
        MoveAside(what);
        return;
    }
    SqliteRollback(Db);
    if (std::exchange(Failing, true))
        return;
    FailedAt = platform::TickCount();
    if (Db)
        sqlite3_busy_timeout(Db, 0);
    AddEvent(TEventLevel::Error, "*** Ошибка буфера записей " + Path.filename().string() + ": " + what +
                                     "; записи ждут в памяти (не более " + std::to_string(Waiting.Capacity()) +
                                     "), пока файл не примет их ***");
}

void TSpool::Recovered(std::int64_t moved)
{
    if (!std::exchange(Failing, false))
        return;
    sqlite3_busy_timeout(Db, BusyWaitMs);
    AddEvent(TEventLevel::Notice, "Буфер записей " + Path.filename().string() +
                                      " снова принимает записи; перенесено из памяти: " + std::to_string(moved) + ".");
}

void TSpool::TellDropped()
{
    if (const std::int64_t dropped = Waiting.TakeDropped(); dropped > 0) {
        // Rows no longer kept are not counted as kept.
        KeptCount -= dropped;
        AddEvent(TEventLevel::Error, "*** Буфер записей в памяти полон: удалено самых старых записей: " +
                                         std::to_string(dropped) + " ***");
    }
}

void TSpool::Close()
{
    sqlite3_close(Db);
    Db = nullptr;
}

void TSpool::MoveAside(const std::string& why)
{
    Close();
    Checked = false;
    FileRows = 0;
    // Their rows went with the file.
    Replayed.clear();
    StaleMinutes.clear();
    const fs::path aside = AsideName(Path);
    std::error_code error;
    fs::rename(Path, aside, error);
    fs::rename(Path.string() + "-journal", aside.string() + "-journal", error);
    AddEvent(TEventLevel::Error, "Файл буфера " + Path.filename().string() + " поврежден (" + why + "), отложен как " +
                 aside.filename().string() + "; начат новый.");
}

// Under the lock: what the counters show.
void TSpool::Publish()
{
    HeldRows = Waiting.Size();
    Rows = std::max<std::int64_t>(0, FileRows - static_cast<std::int64_t>(Replayed.size())) + Waiting.Size();
}

void TSpool::Open()
{
    std::lock_guard lock(Lock);
    try {
        if (!Ready(false))
            return;
    } catch (const ESqliteError& e) {
        Trouble(e.Code, e.Message);
        return;
    }
    Publish();
    if (FileRows > 0)
        AddEvent(TEventLevel::Info, "В буфере " + Path.filename().string() + " остались записи прошлого запуска: " +
                     std::to_string(FileRows) + ".");
}

void TSpool::Keep(const std::vector<TKeptRow>& rows)
{
    if (rows.empty())
        return;
    std::lock_guard lock(Lock);
    KeptCount += Waiting.Add(rows);
    TellDropped();
    Settle();
}

void TSpool::Retry()
{
    std::lock_guard lock(Lock);
    Settle();
}

// Under the lock: brings the file up to date with what waits in memory,
// unless it failed less than a pause ago. A file that failed is tried again
// also with nothing to write, so that its rows are found again and its
// return is told.
void TSpool::Settle()
{
    const bool due = Failing ? platform::TickCount() - FailedAt >= RetryPauseMs
                             : Waiting.Size() > 0 || !Replayed.empty() || !StaleMinutes.empty();
    if (due)
        TryWrite();
    Publish();
}

// Under the lock. A file found damaged is moved aside and the rows go into
// a new one.
void TSpool::TryWrite()
{
    // SQLite opens a file it may not write read-only, and keeps it so.
    if (Failing)
        Close();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Ready(true);
            Recovered(Write());
            return;
        } catch (const ESqliteError& e) {
            if (Failing)
                FailedAt = platform::TickCount();
            if (!SqliteDamaged(e.Code) || attempt > 0) {
                Trouble(e.Code, e.Message);
                return;
            }
            MoveAside(e.Message);
        }
    }
}

// Under the lock, in one transaction: forgets what was replayed or stored
// anew, adds the rows held, and evicts the oldest beyond the capacity. The
// rows moved from memory.
std::int64_t TSpool::Write()
{
    const std::vector<TKeptRow> rows = Waiting.Rows();
    Run("BEGIN IMMEDIATE");
    std::int64_t count = FileRows - ForgetInFile() + WriteRows(rows);
    const std::int64_t evicted = count > MaxRows ? Evict(count - MaxRows) : 0;
    Run("COMMIT");
    FileRows = count - evicted;
    Waiting.Clear();
    Replayed.clear();
    StaleMinutes.clear();
    if (evicted > 0)
        AddEvent(TEventLevel::Error, "Буфер записей полон: удалено самых старых записей: " + std::to_string(evicted) + ".");
    return static_cast<std::int64_t>(rows.size());
}

// Inside the transaction: the rows replayed and the minutes stored anew
// leave the file; the rows removed.
std::int64_t TSpool::ForgetInFile()
{
    std::int64_t removed = 0;
    TSqliteStatement remove(Db, "DELETE FROM spool WHERE id=?1");
    for (std::int64_t id : Replayed)
        removed += remove.Bind(1, id).Run();
    TSqliteStatement forget(Db, "DELETE FROM spool WHERE kind=?1 AND rec_moment=?2");
    for (const std::string& minute : StaleMinutes)
        removed += forget.Bind(1, std::string(MinuteRowKind)).Bind(2, minute).Run();
    return removed;
}

// Inside the transaction: a minute row replaces the one of its minute kept
// before, which was counted as kept then. The rows the file gained.
std::int64_t TSpool::WriteRows(const std::vector<TKeptRow>& rows)
{
    std::int64_t gained = 0;
    TSqliteStatement forget(Db, "DELETE FROM spool WHERE kind=?1 AND rec_moment=?2");
    TSqliteStatement insert(Db, "INSERT INTO spool(kind, rec_moment, statement) VALUES(?1, ?2, ?3)");
    for (const TKeptRow& row : rows) {
        if (row.Kind == MinuteRowKind) {
            const std::int64_t replaced = forget.Bind(1, row.Kind).Bind(2, row.RecMoment).Run();
            KeptCount -= replaced;
            gained -= replaced;
        }
        gained += insert.Bind(1, row.Kind).Bind(2, row.RecMoment).Bind(3, row.Replay).Run();
    }
    return gained;
}

// Under the lock, inside the transaction: the oldest minute rows, a share of
// the capacity at once; journal rows only when nothing else is left.
std::int64_t TSpool::Evict(std::int64_t overflow)
{
    TSqliteStatement minutes(Db, "DELETE FROM spool WHERE id IN (SELECT id FROM spool WHERE kind=?1 ORDER BY id LIMIT ?2)");
    std::int64_t evicted =
        minutes.Bind(1, std::string(MinuteRowKind)).Bind(2, std::max(overflow, MaxRows / EvictShare)).Run();
    if (evicted < overflow) {
        TSqliteStatement any(Db, "DELETE FROM spool WHERE id IN (SELECT id FROM spool ORDER BY id LIMIT ?1)");
        evicted += any.Bind(1, overflow - evicted).Run();
    }
    return evicted;
}

std::vector<TSpooledRow> TSpool::Oldest(std::size_t limit, const char* kind)
{
    std::lock_guard lock(Lock);
    std::vector<TSpooledRow> rows = FileOldest(limit, kind);
    for (TSpooledRow& row : Waiting.Oldest(limit - rows.size(), kind))
        rows.push_back(std::move(row));
    Publish();
    return rows;
}

// Under the lock: the file's rows not replayed yet; a row of a minute stored
// anew counts as replayed. None when the file cannot be read.
std::vector<TSpooledRow> TSpool::FileOldest(std::size_t limit, const char* kind)
{
    std::vector<TSpooledRow> rows;
    try {
        if (!Ready(false))
            return rows;
        TSqliteStatement select(Db, "SELECT id, kind, rec_moment, statement FROM spool"
                              " WHERE ?2 IS NULL OR kind = ?2 ORDER BY id LIMIT ?1");
        select.Bind(1, static_cast<std::int64_t>(limit + Replayed.size()));
        if (kind)
            select.Bind(2, std::string(kind));
        while (rows.size() < limit && select.Step()) {
            TSpooledRow row{select.Int(0), select.Text(1), select.Text(2), select.Text(3)};
            if (row.Kind == MinuteRowKind && StaleMinutes.contains(row.RecMoment))
                Replayed.insert(row.Id);
            else if (!Replayed.contains(row.Id))
                rows.push_back(std::move(row));
        }
    } catch (const ESqliteError& e) {
        rows.clear();
        Trouble(e.Code, e.Message);
    }
    return rows;
}

std::vector<TSpoolKind> TSpool::Kinds()
{
    if (Depth() == 0)
        return {};
    std::lock_guard lock(Lock);
    std::vector<TSpoolKind> kinds = FileKinds();
    for (const TSpooledRow& row : Waiting.Oldest(static_cast<std::size_t>(Waiting.Size()), nullptr))
        AddToKinds(kinds, row);
    return kinds;
}

// Under the lock: the file's rows not replayed yet, by kind.
std::vector<TSpoolKind> TSpool::FileKinds()
{
    std::vector<TSpoolKind> kinds;
    try {
        if (!Ready(false))
            return kinds;
        std::string replayed = "0";
        for (std::int64_t id : Replayed)
            replayed += "," + std::to_string(id);
        const std::string sql = "SELECT kind, count(*), min(rec_moment) FROM spool WHERE id NOT IN (" + replayed +
                                ") GROUP BY kind ORDER BY kind";
        TSqliteStatement select(Db, sql.c_str());
        while (select.Step())
            kinds.push_back({select.Text(0), select.Int(1), select.Text(2)});
    } catch (const ESqliteError& e) {
        kinds.clear();
        Trouble(e.Code, e.Message);
    }
    return kinds;
}

void TSpool::Remove(const std::vector<std::int64_t>& ids)
{
    if (ids.empty())
        return;
    std::lock_guard lock(Lock);
    Waiting.Remove(ids);
    for (std::int64_t id : ids)
        if (id > 0)
            Replayed.insert(id);
    Settle();
}

void TSpool::ForgetMinute(const std::string& recMoment)
{
    std::lock_guard lock(Lock);
    Waiting.ForgetMinute(recMoment);
    if (FileRows > 0)
        StaleMinutes.insert(recMoment);
    Settle();
}
