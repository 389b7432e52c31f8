/*
 * Stores and reads one record per second of eight channels in a database table, with whole days
 * kept in a cache. SetData writes the row for a second (an insert when no row has that RecTime, an
 * update otherwise), then refreshes the day's cache slot if that day is loaded and tells LastRead.
 * GetData asks LastRead first, then looks for a cached day, and otherwise loads the day hour by
 * hour through ReadInCashe. The public calls take the recursive lock, so nested calls on the same
 * thread take it again without blocking. Statement errors arrive as ESqlError and are kept in
 * LastError.
 */
#include "components/Termosqlarc.h"

#include "db/SqlConnection.h"
#include "db/SqlText.h"
#include "eventlog/OperatorDialogs.h"

#include <cstdio>

namespace {

const char* const CaptionCache = "ReadInCashe";
// The message the operator sees when no cache slot can be found for a day.
const char* const TextCacheFull = "КЭШ переполнен!\n\rВнутренняя ошибка!\n\rСообщите разработчику.";
// Statements break their lines as the archive's other clients expect.
const char* const Break = "\n\r";

// A moment on its whole second, so that the row and the cached record agree
// on which second it is.
std::string SqlMoment(TDateTime t)
{
    // The row's moment is rebuilt from the day and the second index that DaySecondIndex gives, so
    // SetData and LoadHour place a record on the same second.
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", WholeDay(t) + DaySecondIndex(t) / double(ArchiveSecondsPerDay));
}

std::int64_t AsInteger(const TSqlValue& value)
{
    // An integer value is returned unchanged. Any other value goes through SqlValueAsDouble, and
    // the cast truncates it toward zero, so 3.9 becomes 3.
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    return static_cast<std::int64_t>(SqlValueAsDouble(value));
}

std::string TwoDigits(int n)
{
    char buf[8];
    // The hour is padded to two digits, so 7 becomes "07" in LoadHour's time range.
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

}  // namespace

std::string SqlQuoteTableName(const std::string& name)
{
    // Each dot starts a new quoted part, and a backtick inside a part is doubled. For example,
    // db.arc becomes `db`.`arc` and a`b becomes `a``b`.
    std::string quoted = "`";
    for (char c : name) {
        if (c == '.')
            quoted += "`.`";
        else
            quoted += c == '`' ? std::string("``") : std::string(1, c);
    }
    return quoted + "`";
}

TTermoSqlArc::TTermoSqlArc(TSqlConnection* connection) : Connection(connection)
{
    for (auto& slot : Cache)
        slot.Records.resize(ArchiveSecondsPerDay);
}

TSqlConnection* TTermoSqlArc::GetConnection() const
{
    // The member is copied while the lock is held, so a reader never sees a half-written string.
    return Guarded(Connection);
}

void TTermoSqlArc::SetConnection(TSqlConnection* connection)
{
    Store(Connection, connection);
}

std::string TTermoSqlArc::GetTableName() const
{
    return Guarded(TableName);
}

void TTermoSqlArc::SetTableName(const std::string& name)
{
    Store(TableName, name);
}

TDateTime TTermoSqlArc::GetWriteCursor() const
{
    return Guarded(WriteCursor);
}

void TTermoSqlArc::SetWriteCursor(TDateTime t)
{
    Store(WriteCursor, t);
}

bool TTermoSqlArc::GetReadOnly() const
{
    return Guarded(ReadOnly);
}

void TTermoSqlArc::SetReadOnly(bool readOnly)
{
    Store(ReadOnly, readOnly);
}

std::string TTermoSqlArc::GetLastError() const
{
    return Guarded(LastError);
}

std::string TTermoSqlArc::Table() const
{
    // The quoted name ends with the line break, so WriteRow's "SET" and the caller's where clause
    // can follow it directly.
    return SqlQuoteTableName(TableName) + Break;
}

std::int64_t TTermoSqlArc::RowCount(const std::string& where)
{
    // The count is aliased RC, and SelectValue reads the value from that column.
    return AsInteger(Connection->SelectValue("select count(*) RC from " + Table() + where, "RC"));
}

void TTermoSqlArc::WriteRow(const std::string& moment, const THimArcRecord& record)
{
    const std::string at = "where RecTime = '" + moment + "'";
    std::string sql;
    // The existence check counts rows at exactly this moment. A count of zero or less leads to an
    // INSERT of all eight channels; otherwise an UPDATE rewrites them. Both set State to 1.
    if (RowCount(at + " order by RecTime") <= 0) {
        sql = "INSERT INTO " + Table() + "(RecTime, ch0, ch1, ch2, ch3, ch4, ch5, ch6, ch7, State)VALUES ('" + moment
            + "', ";
        for (auto ch : record.Ch)
            sql += std::to_string(ch) + ", ";
        sql += "1)";
    } else {
        sql = "UPDATE " + Table() + "SET ";
        for (std::size_t i = 0; i < record.Ch.size(); ++i)
            sql += "ch" + std::to_string(i) + "= " + std::to_string(record.Ch[i]) + ", ";
        sql += "State= 1" + std::string(Break) + at;
    }
    // In read-only mode the count query still runs and the statement is built, but it is not
    // executed. SetData then goes on to update the cache.
    if (!ReadOnly)
        Connection->Execute(sql);
}

bool TTermoSqlArc::SetData(TDateTime t, const THimArcRecord* record)
{
    if (!record)
        return false;
    // The lock covers both the statement and the cache update, so no other call sees one of them
    // without the other.
    std::lock_guard lock(Lock);
    try {
        // A missing connection is thrown like a failed statement, so it ends up in LastError and
        // the call returns false.
        if (!Connection)
            throw ESqlError("no database connection", 0);
        WriteRow(SqlMoment(t), *record);
    } catch (const ESqlError& e) {
        LastError = e.what();
        return false;
    }
    // Only a day that is already cached takes the record. An uncached day is not loaded here.
    const int slot = IsDateInCashe(t);
    if (slot >= 0)
        Cache[slot].Records[SecondIndex(t)] = *record;
    LastRead.Written(t, *record);
    return true;
}

bool TTermoSqlArc::GetData(TDateTime t, THimArcRecord* record)
{
    if (!record)
        return false;
    std::lock_guard lock(Lock);
    *record = {};
    if (LastRead.Take(t, *record))
        return true;
    int slot = IsDateInCashe(t);
    if (slot < 0)
        slot = ReadInCashe(t, false);
    if (slot < 0)
        return false;
    *record = Cache[slot].Records[SecondIndex(t)];
    LastRead.Keep(t, *record);
    return true;
}

int TTermoSqlArc::IsDateInCashe(TDateTime day) const
{
    std::lock_guard lock(Lock);
    for (int i = 0; i < CacheSlots; ++i)
        if (Cache[i].Loaded && Cache[i].Day == WholeDay(day))
            return i;
    return -1;
}

int TTermoSqlArc::AllocateCashe(TDateTime day)
{
    std::lock_guard lock(Lock);
    if (IsDateInCashe(day) >= 0)
        return -1;
    for (int i = 0; i < CacheSlots; ++i)
        if (!Cache[i].Loaded)
            return i;
    // When every slot is loaded, the first slot whose day is not the write cursor's day is reused.
    // This keeps the day being written in the cache.
    for (int i = 0; i < CacheSlots; ++i)
        if (Cache[i].Day != WholeDay(WriteCursor))
            return i;
    return -1;
}

void TTermoSqlArc::LoadHour(TCacheSlot& slot, TDateTime day, int hour)
{
    const std::string date = FormatDateTime("yyyy-mm-dd ", day) + TwoDigits(hour);
    // The range covers one hour, from hh:00:00 to hh:59:59. An hour with no rows costs only the
    // count query.
    const std::string where = "where RecTime >= '" + date + ":00:00' and RecTime <= '" + date + ":59:59'";
    if (RowCount(where) <= 0)
        return;
    const TSqlTable rows = Connection->Query("select * from " + Table() + where + " order by RecTime");
    // A column that is missing has an index below zero. Without RecTime every row is skipped; a
    // missing channel or State column stores 0.
    const int recTime = rows.ColumnIndex("RecTime");
    const int state = rows.ColumnIndex("State");
    int channels[8];
    for (int i = 0; i < 8; ++i)
        channels[i] = rows.ColumnIndex("ch" + std::to_string(i));
    for (const auto& row : rows.Rows) {
        if (recTime < 0 || IsNull(row[recTime]))
            continue;
        THimArcRecord& record = slot.Records[SecondIndex(SqlValueAsDouble(row[recTime]))];
        for (int i = 0; i < 8; ++i)
            record.Ch[i] = channels[i] < 0 ? 0 : static_cast<std::int16_t>(AsInteger(row[channels[i]]));
        record.State = state < 0 ? 0 : static_cast<std::uint8_t>(AsInteger(row[state]));
    }
}

int TTermoSqlArc::ReadInCashe(TDateTime day, bool reload)
{
    std::lock_guard lock(Lock);
    int slot = IsDateInCashe(day);
    // A day that is already cached and not asked to reload is returned without any query.
    if (slot >= 0 && !reload)
        return slot;
    if (slot < 0)
        slot = AllocateCashe(day);
    if (slot < 0) {
        OperatorDialogs().Error(CaptionCache, TextCacheFull);
        return -1;
    }
    TCacheSlot& cache = Cache[slot];
    // The slot is zeroed and marked loaded before the queries run, so seconds with no row read
    // back as all-zero records.
    std::fill(cache.Records.begin(), cache.Records.end(), THimArcRecord{});
    cache.Day = WholeDay(day);
    cache.Loaded = true;
    LastRead.ForgetDay(cache.Day);
    try {
        if (!Connection)
            throw ESqlError("no database connection", 0);
        for (int hour = 0; hour < 24; ++hour)
            LoadHour(cache, cache.Day, hour);
    } catch (const ESqlError& e) {
        // A day half loaded would read as missing rows later on.
        LastError = e.what();
        // Marking the slot not loaded makes it free for AllocateCashe again.
        cache.Loaded = false;
        return -1;
    }
    return slot;
}
