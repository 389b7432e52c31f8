#include "db/Spool.h"

#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"
#include "platform/FileMode.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A failed SQLite call: its extended result code and message.
struct ESpoolError {
    int Code;
    std::string Message;
};

void Check(sqlite3* db, int rc, int expected = SQLITE_OK)
{
    if (rc != expected)
        throw ESpoolError{db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

// A damaged file, as opposed to a full disk or a busy lock.
bool Damaged(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB ||
           code == SQLITE_IOERR_SHORT_READ;
}

class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : Db(db) { Check(db, sqlite3_prepare_v2(db, sql, -1, &S, nullptr)); }
    ~TStatement() { sqlite3_finalize(S); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int index, const std::string& text)
    {
        Check(Db, sqlite3_bind_text(S, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& Bind(int index, std::int64_t value)
    {
        Check(Db, sqlite3_bind_int64(S, index, value));
        return *this;
    }
    // True while a row is there.
    bool Step()
    {
        const int rc = sqlite3_step(S);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            Check(Db, rc);
        return rc == SQLITE_ROW;
    }
    // Runs a statement without rows and makes it ready again; the rows it changed.
    std::int64_t Run()
    {
        Step();
        sqlite3_reset(S);
        return sqlite3_changes(Db);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(S, column); }
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(S, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(S, column))) : std::string();
    }

private:
    sqlite3* Db;
    sqlite3_stmt* S = nullptr;
};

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

}  // namespace

TSpool::TSpool(fs::path file)
    : Path(std::move(file))
{
}

TSpool::~TSpool()
{
    sqlite3_close(Db);
}

void TSpool::SetCapacity(std::int64_t rows)
{
    MaxRows = std::max<std::int64_t>(1, rows);
}

void TSpool::Run(const char* sql)
{
    Check(Db, sqlite3_exec(Db, sql, nullptr, nullptr, nullptr));
}

// Under the lock: the open file, made when `create` says so. Throws ESpoolError.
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
        const ESpoolError error{rc, Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc)};
        sqlite3_close(Db);
        Db = nullptr;
        throw error;
    }
    // A reader (the check helper, the sqlite3 shell) may hold the file a moment.
    sqlite3_busy_timeout(Db, 2000);
    Run("PRAGMA synchronous=FULL");
    TStatement check(Db, "PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok")
        throw ESpoolError{SQLITE_CORRUPT, check.Text(0)};
    Run("CREATE TABLE IF NOT EXISTS spool(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
        "rec_moment TEXT NOT NULL, statement TEXT NOT NULL)");
    Run("CREATE INDEX IF NOT EXISTS spool_moment ON spool(kind, rec_moment)");
    TStatement count(Db, "SELECT count(*) FROM spool");
    count.Step();
    Rows = count.Int(0);
    return true;
}

// Under the lock: a damaged file is moved aside (the next row starts a new
// one); any other failure is logged. False either way.
bool TSpool::Trouble(int code, const std::string& what)
{
    if (Damaged(code)) {
        MoveAside(what);
        return false;
    }
    if (Db && !sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    AddEvent(TEventLevel::Error, "*** Ошибка буфера записей " + Path.filename().string() + ": " + what + " ***");
    return false;
}

void TSpool::MoveAside(const std::string& why)
{
    sqlite3_close(Db);
    Db = nullptr;
    Rows = 0;
    const fs::path aside = AsideName(Path);
    std::error_code error;
    fs::rename(Path, aside, error);
    fs::rename(Path.string() + "-journal", aside.string() + "-journal", error);
    AddEvent(TEventLevel::Error, "Файл буфера " + Path.filename().string() + " поврежден (" + why + "), отложен как " +
                 aside.filename().string() + "; начат новый.");
}

void TSpool::Open()
{
    std::lock_guard lock(Lock);
    try {
        if (!Ready(false))
            return;
    } catch (const ESpoolError& e) {
        Trouble(e.Code, e.Message);
        return;
    }
    if (Rows > 0)
        AddEvent(TEventLevel::Info, "В буфере " + Path.filename().string() + " остались записи прошлого запуска: " +
                     std::to_string(Rows.load()) + ".");
}

bool TSpool::Keep(const std::vector<TKeptRow>& rows)
{
    if (rows.empty())
        return true;
    std::lock_guard lock(Lock);
    // A file found damaged is moved aside and the rows go into a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Ready(true);
            const std::int64_t evicted = KeepOnce(rows);
            if (evicted > 0)
                AddEvent(TEventLevel::Error, "Буфер записей полон: удалено самых старых записей: " + std::to_string(evicted) + ".");
            return true;
        } catch (const ESpoolError& e) {
            if (!Damaged(e.Code) || attempt > 0)
                return Trouble(e.Code, e.Message);
            MoveAside(e.Message);
        }
    }
    return false;
}

// Under the lock, in one transaction: a minute row replaces the one of its
// minute kept before; the oldest rows go when the capacity is passed. The
// rows evicted.
std::int64_t TSpool::KeepOnce(const std::vector<TKeptRow>& rows)
{
    Run("BEGIN IMMEDIATE");
    const std::int64_t before = Rows;
    std::int64_t count = before;
    {
        TStatement forget(Db, "DELETE FROM spool WHERE kind=?1 AND rec_moment=?2");
        TStatement insert(Db, "INSERT INTO spool(kind, rec_moment, statement) VALUES(?1, ?2, ?3)");
        for (const TKeptRow& row : rows) {
            if (row.Kind == MinuteRowKind)
                count -= forget.Bind(1, row.Kind).Bind(2, row.RecMoment).Run();
            count += insert.Bind(1, row.Kind).Bind(2, row.RecMoment).Bind(3, row.Replay).Run();
        }
    }
    const std::int64_t evicted = count > MaxRows ? Evict(count - MaxRows) : 0;
    Run("COMMIT");
    Rows = count - evicted;
    // A minute kept again replaces its row: the log tells rows, not keeps.
    KeptCount += count - before;
    return evicted;
}

// Under the lock, inside the transaction: the oldest minute rows, a share of
// the capacity at once; journal rows only when nothing else is left.
std::int64_t TSpool::Evict(std::int64_t overflow)
{
    TStatement minutes(Db, "DELETE FROM spool WHERE id IN (SELECT id FROM spool WHERE kind=?1 ORDER BY id LIMIT ?2)");
    std::int64_t evicted =
        minutes.Bind(1, std::string(MinuteRowKind)).Bind(2, std::max(overflow, MaxRows / EvictShare)).Run();
    if (evicted < overflow) {
        TStatement any(Db, "DELETE FROM spool WHERE id IN (SELECT id FROM spool ORDER BY id LIMIT ?1)");
        evicted += any.Bind(1, overflow - evicted).Run();
    }
    return evicted;
}

std::vector<TSpooledRow> TSpool::Oldest(std::size_t limit, const char* kind)
{
    std::lock_guard lock(Lock);
    std::vector<TSpooledRow> rows;
    try {
        if (!Ready(false))
            return rows;
        TStatement select(Db, "SELECT id, kind, rec_moment, statement FROM spool"
                              " WHERE ?2 IS NULL OR kind = ?2 ORDER BY id LIMIT ?1");
        select.Bind(1, static_cast<std::int64_t>(limit));
        if (kind)
            select.Bind(2, std::string(kind));
        while (select.Step())
            rows.push_back({select.Int(0), select.Text(1), select.Text(2), select.Text(3)});
    } catch (const ESpoolError& e) {
        rows.clear();
        Trouble(e.Code, e.Message);
    }
    return rows;
}

std::vector<TSpoolKind> TSpool::Kinds()
{
    std::vector<TSpoolKind> kinds;
    if (Depth() == 0)
        return kinds;
    std::lock_guard lock(Lock);
    try {
        if (!Ready(false))
            return kinds;
        TStatement select(Db, "SELECT kind, count(*), min(rec_moment) FROM spool GROUP BY kind ORDER BY kind");
        while (select.Step())
            kinds.push_back({select.Text(0), select.Int(1), select.Text(2)});
    } catch (const ESpoolError& e) {
        kinds.clear();
        Trouble(e.Code, e.Message);
    }
    return kinds;
}

bool TSpool::Remove(const std::vector<std::int64_t>& ids)
{
    if (ids.empty())
        return true;
    std::lock_guard lock(Lock);
    try {
        if (!Ready(false))
            return false;
        Run("BEGIN IMMEDIATE");
        std::int64_t removed = 0;
        {
            TStatement remove(Db, "DELETE FROM spool WHERE id=?1");
            for (std::int64_t id : ids)
                removed += remove.Bind(1, id).Run();
        }
        Run("COMMIT");
        Rows -= removed;
        return true;
    } catch (const ESpoolError& e) {
        return Trouble(e.Code, e.Message);
    }
}

void TSpool::ForgetMinute(const std::string& recMoment)
{
    std::lock_guard lock(Lock);
    try {
        if (!Ready(false))
            return;
        TStatement forget(Db, "DELETE FROM spool WHERE kind=?1 AND rec_moment=?2");
        Rows -= forget.Bind(1, std::string(MinuteRowKind)).Bind(2, recMoment).Run();
    } catch (const ESpoolError& e) {
        Trouble(e.Code, e.Message);
    }
}
