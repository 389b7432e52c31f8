#include "db/LayoutCopy.h"

#include "eventlog/Eventlog.h"
#include "platform/FileMode.h"
#include "signals/Calibration.h"

#include <sqlite3.h>

#include <algorithm>

#include <system_error>

namespace fs = std::filesystem;

namespace {

struct ECopyError {
    int Code;
    std::string Message;
};

void Require(sqlite3* db, int rc, int wanted = SQLITE_OK)
{
    if (rc != wanted)
        throw ECopyError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

void Exec(sqlite3* db, const char* sql)
{
    Require(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// One prepared statement; values bound in order from the first parameter.
class TCopyQuery {
public:
    TCopyQuery(sqlite3* db, const char* sql) : Db(db) { Require(db, sqlite3_prepare_v2(db, sql, -1, &Query, nullptr)); }
    ~TCopyQuery() { sqlite3_finalize(Query); }
    TCopyQuery(const TCopyQuery&) = delete;
    TCopyQuery& operator=(const TCopyQuery&) = delete;

    TCopyQuery& Put(const std::string& text)
    {
        Require(Db, sqlite3_bind_text(Query, ++Bound, text.c_str(), -1, SQLITE_TRANSIENT));
        return *this;
    }
    TCopyQuery& Put(double value)
    {
        Require(Db, sqlite3_bind_double(Query, ++Bound, value));
        return *this;
    }
    TCopyQuery& Put(std::int64_t value)
    {
        Require(Db, sqlite3_bind_int64(Query, ++Bound, value));
        return *this;
    }
    bool Next()
    {
        const int rc = sqlite3_step(Query);
        if (rc != SQLITE_DONE)
            Require(Db, rc, SQLITE_ROW);
        return rc == SQLITE_ROW;
    }
    void Done()
    {
        Next();
        sqlite3_reset(Query);
        Bound = 0;
    }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(Query, column); }
    double Real(int column) const { return sqlite3_column_double(Query, column); }
    std::string Text(int column) const
    {
        const unsigned char* text = sqlite3_column_text(Query, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3* Db;
    sqlite3_stmt* Query = nullptr;
    int Bound = 0;
};

const char* const Tables =
    "CREATE TABLE IF NOT EXISTS origin(moment REAL NOT NULL, server TEXT NOT NULL, database TEXT NOT NULL, "
    "schema_version REAL NOT NULL, min_pls REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS signal(idx INTEGER PRIMARY KEY, bus_name TEXT, signal_name TEXT, dev_num INTEGER, "
    "addr INTEGER, kind INTEGER, inverse_bytes INTEGER, inverse_words INTEGER, direction TEXT);"
    "CREATE TABLE IF NOT EXISTS kalibr(signal_idx INTEGER NOT NULL, point INTEGER NOT NULL, aval REAL NOT NULL, "
    "fval REAL NOT NULL, PRIMARY KEY(signal_idx, point));";

void WriteSignal(TCopyQuery& signal, TCopyQuery& point, std::int64_t index, const TSignalSet& s)
{
    signal.Put(index).Put(s.BusName).Put(s.SignalName).Put(std::int64_t{s.DevNum}).Put(std::int64_t{s.Addr});
    signal.Put(std::int64_t{s.Kind}).Put(std::int64_t{s.InverseBytes}).Put(std::int64_t{s.InverseWords});
    signal.Put(s.Direction).Done();
    for (std::int32_t k = 0; k < s.Calibr.PointCount && k < TCalibrTable::Capacity; ++k)
        point.Put(index).Put(std::int64_t{k}).Put(s.Calibr.AVal[k]).Put(s.Calibr.FVal[k]).Done();
}

std::vector<TSignalSet> ReadSignals(sqlite3* db)
{
    std::vector<TSignalSet> signals;
    TCopyQuery rows(db, "SELECT bus_name, signal_name, dev_num, addr, kind, inverse_bytes, inverse_words, direction "
                        "FROM signal ORDER BY idx");
    while (rows.Next()) {
        TSignalSet& s = signals.emplace_back();
        s.BusName = rows.Text(0);
        s.SignalName = rows.Text(1);
        s.DevNum = static_cast<std::int32_t>(rows.Integer(2));
        s.Addr = static_cast<std::uint16_t>(rows.Integer(3));
        s.Kind = static_cast<std::int32_t>(rows.Integer(4));
        s.InverseBytes = rows.Integer(5) != 0;
        s.InverseWords = rows.Integer(6) != 0;
        s.Direction = rows.Text(7);
    }
    TCopyQuery points(db, "SELECT signal_idx, point, aval, fval FROM kalibr ORDER BY signal_idx, point");
    while (points.Next()) {
        const auto index = static_cast<std::size_t>(points.Integer(0));
        const auto point = points.Integer(1);
        if (index >= signals.size() || point < 0 || point >= TCalibrTable::Capacity)
            throw ECopyError{SQLITE_CORRUPT, "точка калибровки вне таблицы"};
        TCalibrTable& table = signals[index].Calibr;
        table.AVal[static_cast<std::size_t>(point)] = points.Real(2);
        table.FVal[static_cast<std::size_t>(point)] = points.Real(3);
        table.PointCount = std::max(table.PointCount, static_cast<std::int32_t>(point + 1));
    }
    for (TSignalSet& s : signals)
        UpdateAscending(s.Calibr);
    return signals;
}

bool Damaged(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB || code == SQLITE_IOERR_SHORT_READ;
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
    sqlite3_close(Db);
    Db = nullptr;
}

// The layout of the plant is the service account's alone, as the spool is.
void TLayoutCopy::Open()
{
    if (Db)
        return;
    if (!ReadOnly)
        platform::CreateFileWithMode(Path, 0600);
    const int flags = ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(Path.c_str(), &Db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const ECopyError error{rc, Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc)};
        Close();
        throw error;
    }
    sqlite3_busy_timeout(Db, 2000);
    TCopyQuery check(Db, "PRAGMA quick_check");
    if (!check.Next() || check.Text(0) != "ok")
        throw ECopyError{SQLITE_CORRUPT, check.Text(0)};
    if (ReadOnly)
        return;
    Exec(Db, "PRAGMA synchronous=FULL");
    Exec(Db, Tables);
}

bool TLayoutCopy::Store(const TLayoutCopyContent& content)
{
    return Guarded([&] {
        Open();
        Exec(Db, "BEGIN IMMEDIATE; DELETE FROM origin; DELETE FROM signal; DELETE FROM kalibr;");
        TCopyQuery origin(Db, "INSERT INTO origin VALUES(?, ?, ?, ?, ?)");
        origin.Put(content.Moment).Put(content.Server).Put(content.Database).Put(content.SchemaVersion);
        origin.Put(content.MinPls).Done();
        TCopyQuery signal(Db, "INSERT INTO signal VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        TCopyQuery point(Db, "INSERT INTO kalibr VALUES(?, ?, ?, ?)");
        for (std::size_t i = 0; i < content.Signals.size(); ++i)
            WriteSignal(signal, point, static_cast<std::int64_t>(i), content.Signals[i]);
        Exec(Db, "COMMIT");
    });
}

std::optional<TLayoutCopyContent> TLayoutCopy::Load()
{
    std::error_code missing;
    if (!Db && !fs::exists(Path, missing))
        return std::nullopt;
    std::optional<TLayoutCopyContent> content;
    const bool read = Guarded([&] {
        Open();
        Exec(Db, "BEGIN");
        TCopyQuery origin(Db, "SELECT moment, server, database, schema_version, min_pls FROM origin");
        if (origin.Next()) {
            TLayoutCopyContent& c = content.emplace();
            c.Moment = origin.Real(0);
            c.Server = origin.Text(1);
            c.Database = origin.Text(2);
            c.SchemaVersion = origin.Real(3);
            c.MinPls = origin.Real(4);
            c.Signals = ReadSignals(Db);
        }
        Exec(Db, "COMMIT");
    });
    return read ? content : std::nullopt;
}

bool TLayoutCopy::Guarded(const std::function<void()>& body)
{
    try {
        body();
        LastTrouble.clear();
        return true;
    } catch (const ECopyError& e) {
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
    if (Db && !sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    const bool told = what == LastTrouble;
    LastTrouble = what;
    if (ReadOnly)
        return;
    if (Damaged(code)) {
        Close();
        const fs::path aside = Path.string() + ".damaged-" + FormatDateTime("yyyymmdd-hhnnss", Now());
        std::error_code error;
        fs::rename(Path, aside, error);
        AddEvent(TEventLevel::Error, "Файл локальной копии сигналов " + Path.filename().string() + " поврежден (" +
                                         what + "), отложен как " + aside.filename().string() + ".");
        return;
    }
    if (!told)
        AddEvent(TEventLevel::Error, "*** Ошибка локальной копии сигналов " + Path.filename().string() + ": " + what + " ***");
}
