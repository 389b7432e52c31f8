/*
 * Keeps the last loaded signal layout in an SQLite file of three tables: origin with one row of
 * where and when, signal with one row per index, and kalibr with the calibration points of each
 * signal. Store deletes and rewrites all three in one immediate transaction. Load reads them in
 * one transaction and rebuilds the signal list, placing points by index. Store and Load run their
 * work through Guarded, which turns an exception into false and passes it to Trouble to roll back,
 * set a damaged file aside or log.
 */
#include "db/LayoutCopy.h"

#include "db/SqliteStatement.h"

#include "eventlog/Eventlog.h"
#include "platform/FileMode.h"
#include "signals/Calibration.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// IF NOT EXISTS lets Open run this on every open of an existing file.
const char* const Tables =
    "CREATE TABLE IF NOT EXISTS origin(moment REAL NOT NULL, server TEXT NOT NULL, database TEXT NOT NULL, "
    "schema_version REAL NOT NULL, min_pls REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS signal(idx INTEGER PRIMARY KEY, bus_name TEXT, signal_name TEXT, dev_num INTEGER, "
    "addr INTEGER, kind INTEGER, inverse_bytes INTEGER, inverse_words INTEGER, direction TEXT);"
    "CREATE TABLE IF NOT EXISTS kalibr(signal_idx INTEGER NOT NULL, point INTEGER NOT NULL, aval REAL NOT NULL, "
    "fval REAL NOT NULL, PRIMARY KEY(signal_idx, point));";

void WriteSignal(TSqliteStatement& signal, TSqliteStatement& point, std::int64_t index, const TSignalSet& s)
{
    signal.Put(index).Put(s.BusName).Put(s.SignalName).Put(std::int64_t{s.DevNum}).Put(std::int64_t{s.Addr});
    signal.Put(std::int64_t{s.Kind}).Put(std::int64_t{s.InverseBytes}).Put(std::int64_t{s.InverseWords});
    signal.Put(s.Direction).Run();
    // Only the first PointCount points are written, never beyond the table's capacity.
    for (std::int32_t k = 0; k < s.Calibr.PointCount && k < TCalibrTable::Capacity; ++k)
        point.Put(index).Put(std::int64_t{k}).Put(s.Calibr.AVal[k]).Put(s.Calibr.FVal[k]).Run();
}

std::vector<TSignalSet> ReadSignals(sqlite3* db)
{
    std::vector<TSignalSet> signals;
    TSqliteStatement rows(db, "SELECT bus_name, signal_name, dev_num, addr, kind, inverse_bytes, inverse_words, "
                              "direction FROM signal ORDER BY idx");
    while (rows.Step()) {
        TSignalSet& s = signals.emplace_back();
        s.BusName = rows.Text(0);
        s.SignalName = rows.Text(1);
        s.DevNum = static_cast<std::int32_t>(rows.Int(2));
        s.Addr = static_cast<std::uint16_t>(rows.Int(3));
        s.Kind = static_cast<std::int32_t>(rows.Int(4));
        s.InverseBytes = rows.Int(5) != 0;
        s.InverseWords = rows.Int(6) != 0;
        s.Direction = rows.Text(7);
    }
    TSqliteStatement points(db, "SELECT signal_idx, point, aval, fval FROM kalibr ORDER BY signal_idx, point");
    while (points.Step()) {
        const auto index = static_cast<std::size_t>(points.Int(0));
        const auto point = points.Int(1);
        // Thrown as SQLITE_CORRUPT rather than written outside the vector or the point arrays.
        if (index >= signals.size() || point < 0 || point >= TCalibrTable::Capacity)
            throw ESqliteError{SQLITE_CORRUPT, "точка калибровки вне таблицы"};
        TCalibrTable& table = signals[index].Calibr;
        table.AVal[static_cast<std::size_t>(point)] = points.Real(2);
        table.FVal[static_cast<std::size_t>(point)] = points.Real(3);
        // PointCount becomes one past the highest point seen: points 0, 1 and 4 give 5, slots 2
        // and 3 keeping what the new record held.
        table.PointCount = std::max(table.PointCount, static_cast<std::int32_t>(point + 1));
    }
    for (TSignalSet& s : signals)
        UpdateAscending(s.Calibr);
    return signals;
}

bool SameSignal(const TSignalSet& a, const TSignalSet& b)
{
    if (a.BusName != b.BusName || a.SignalName != b.SignalName || a.DevNum != b.DevNum || a.Addr != b.Addr ||
        a.Kind != b.Kind || a.InverseBytes != b.InverseBytes || a.InverseWords != b.InverseWords ||
        a.Direction != b.Direction || a.Calibr.PointCount != b.Calibr.PointCount)
        return false;
    for (std::int32_t k = 0; k < a.Calibr.PointCount && k < TCalibrTable::Capacity; ++k)
        if (a.Calibr.AVal[k] != b.Calibr.AVal[k] || a.Calibr.FVal[k] != b.Calibr.FVal[k])
            return false;
    return true;
}

}  // namespace

// Origin fields are not compared, so a copy from another server with the same layout counts as
// equal.
bool TLayoutCopyContent::SameLayout(const TLayoutCopyContent& other) const
{
    return MinPls == other.MinPls && Signals.size() == other.Signals.size() &&
           std::equal(Signals.begin(), Signals.end(), other.Signals.begin(), SameSignal);
}

TLayoutCopy::TLayoutCopy(fs::path file, bool readOnly)
    : Path(std::move(file))
    , ReadOnly(readOnly)
{
}

TLayoutCopy::~TLayoutCopy()
{
    Close();
}

void TLayoutCopy::Close()
{
    // sqlite3_close accepts a null handle, so Close may run again, as the destructor does.
    sqlite3_close(Db);
    Db = nullptr;
}

// The layout of the plant is the service account's alone, as the spool is.
void TLayoutCopy::Open()
{
    if (Db)
        return;
    // A read-only look must not create a file, so only a writable copy is created first.
    if (!ReadOnly)
        platform::CreateFileWithMode(Path, 0600);
    const int flags = ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(Path.c_str(), &Db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message is taken before Close, since sqlite3_errmsg needs the handle that a failed
        // open may still return.
        const ESqliteError error{rc, Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc)};
        Close();
        throw error;
    }
    // Waits up to 2 s for another connection's lock before failing as busy.
    sqlite3_busy_timeout(Db, 2000);
    SqliteQuickCheck(Db);
    if (ReadOnly)
        return;
    SqliteExec(Db, "PRAGMA synchronous=FULL");
    SqliteExec(Db, Tables);
}

bool TLayoutCopy::Store(const TLayoutCopyContent& content)
{
    return Guarded([&] {
        Open();
        // IMMEDIATE takes the write lock at once; on any throw Trouble rolls back, so the old copy
        // stays whole.
        SqliteExec(Db, "BEGIN IMMEDIATE; DELETE FROM origin; DELETE FROM signal; DELETE FROM kalibr;");
        TSqliteStatement origin(Db, "INSERT INTO origin VALUES(?, ?, ?, ?, ?)");
        origin.Put(content.Moment).Put(content.Server).Put(content.Database).Put(content.SchemaVersion);
        origin.Put(content.MinPls).Run();
        TSqliteStatement signal(Db, "INSERT INTO signal VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        TSqliteStatement point(Db, "INSERT INTO kalibr VALUES(?, ?, ?, ?)");
        for (std::size_t i = 0; i < content.Signals.size(); ++i)
            WriteSignal(signal, point, static_cast<std::int64_t>(i), content.Signals[i]);
        SqliteExec(Db, "COMMIT");
    });
}

std::optional<TLayoutCopyContent> TLayoutCopy::Load()
{
    std::error_code missing;
    // With no open handle, a missing file means no copy, and Open is not allowed to create an
    // empty one.
    if (!Db && !fs::exists(Path, missing))
        return std::nullopt;
    std::optional<TLayoutCopyContent> content;
    const bool read = Guarded([&] {
        Open();
        SqliteExec(Db, "BEGIN");
        TSqliteStatement origin(Db, "SELECT moment, server, database, schema_version, min_pls FROM origin");
        // An empty origin table, as in a newly created file, leaves the content empty.
        if (origin.Step()) {
            TLayoutCopyContent& c = content.emplace();
            c.Moment = origin.Real(0);
            c.Server = origin.Text(1);
            c.Database = origin.Text(2);
            c.SchemaVersion = origin.Real(3);
            c.MinPls = origin.Real(4);
            c.Signals = ReadSignals(Db);
        }
        SqliteExec(Db, "COMMIT");
    });
    // A failed read gives none even if origin was already parsed.
    return read ? content : std::nullopt;
}

bool TLayoutCopy::Guarded(const std::function<void()>& body)
{
    try {
        body();
        // Clearing LastTrouble makes the next failure, even a repeat, be told again.
        LastTrouble.clear();
        return true;
    } catch (const ESqliteError& e) {
        Trouble(e.Code, e.Message);
    } catch (const std::exception& e) {
        Trouble(SQLITE_ERROR, e.what());
    }
    return false;
}

// A damaged file is set aside under a name of its own so that the next
// load starts a new one; anything else is told once until a store succeeds.
void TLayoutCopy::Trouble(int code, const std::string& what)
{
    SqliteRollback(Db);
    // A message equal to the previous failure's is not logged again.
    const bool told = what == LastTrouble;
    LastTrouble = what;
    // A read-only copy records the failure but neither renames nor logs.
    if (ReadOnly)
        return;
    if (SqliteDamaged(code)) {
        Close();
        const fs::path aside = Path.string() + ".damaged-" + FormatDateTime("yyyymmdd-hhnnss", Now());
        std::error_code error;
        // A failed rename is not reported apart; the event is logged either way.
        fs::rename(Path, aside, error);
        AddEvent(TEventLevel::Error, "Файл локальной копии сигналов " + Path.filename().string() + " поврежден (" +
                                         what + "), отложен как " + aside.filename().string() + ".");
        return;
    }
    if (!told)
        AddEvent(TEventLevel::Error, "*** Ошибка локальной копии сигналов " + Path.filename().string() + ": " + what + " ***");
}
