#pragma once
#include "components/ArchiveDay.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TSqlConnection;

// One archived second: eight signed 16-bit channels and a state byte.
struct THimArcRecord {
    std::array<std::int16_t, 8> Ch{};
    std::uint8_t State = 0;
    bool operator==(const THimArcRecord&) const = default;
};

// A one-record-per-second archive of eight channels in a database table,
// one row per second: columns RecTime (date-time), ch0 to ch7 and State. The
// component never creates the table. Whole days are read into four caches,
// each with at most 48 queries (a count and a select per hour); later reads
// of a cached day cost no query. The table name goes into every statement
// as a quoted identifier.
//
// Reads and writes may come from different threads: one lock lets one call
// at a time work on the table and the caches.
class TTermoSqlArc {
public:
    static constexpr int CacheSlots = 4;

    explicit TTermoSqlArc(TSqlConnection* connection = nullptr);
    TTermoSqlArc(const TTermoSqlArc&) = delete;
    TTermoSqlArc& operator=(const TTermoSqlArc&) = delete;

    TSqlConnection* GetConnection() const;
    void SetConnection(TSqlConnection* connection);
    std::string GetTableName() const;
    void SetTableName(const std::string& name);
    TDateTime GetWriteCursor() const;
    void SetWriteCursor(TDateTime t);
    // When set, writes change only the cached days, not the table.
    bool GetReadOnly() const;
    void SetReadOnly(bool readOnly);
    // The server's message of the last failed statement.
    std::string GetLastError() const;

    // Inserts or updates the row of second t, always with State 1; a cached
    // day takes the record with its own state.
    bool SetData(TDateTime t, const THimArcRecord* record);
    // The record of second t, all zero when the table has no row for it;
    // false when t's day cannot be loaded.
    bool GetData(TDateTime t, THimArcRecord* record);
    // Loads the day into a cache slot (its own slot when `reload` and it is
    // cached); the slot, or -1 with the slot freed again.
    int ReadInCashe(TDateTime day, bool reload);
    int IsDateInCashe(TDateTime day) const;
    // A free slot, else the first whose day is not the write cursor's; -1
    // when the day is cached already or none is left.
    int AllocateCashe(TDateTime day);
    static int SecondIndex(TDateTime t) { return DaySecondIndex(t); }

private:
    struct TCacheSlot {
        bool Loaded = false;
        TDateTime Day = 0;
        std::vector<THimArcRecord> Records;
    };

    // Members read and set under the lock.
    template <class T>
    T Guarded(const T& member) const
    {
        std::lock_guard lock(Lock);
        return member;
    }
    template <class T>
    void Store(T& member, const T& value)
    {
        std::lock_guard lock(Lock);
        member = value;
    }

    std::int64_t RowCount(const std::string& where);
    void LoadHour(TCacheSlot& slot, TDateTime day, int hour);
    void WriteRow(const std::string& moment, const THimArcRecord& record);
    std::string Table() const;

    mutable std::recursive_mutex Lock;
    TSqlConnection* Connection;
    std::string TableName;
    TDateTime WriteCursor = 0;
    bool ReadOnly = false;
    std::string LastError;
    std::array<TCacheSlot, CacheSlots> Cache;
    TRememberedRead<THimArcRecord> LastRead;
};

// A table name as a quoted identifier; a dotted name is quoted part by part.
std::string SqlQuoteTableName(const std::string& name);
