#pragma once
#include "db/KeptRow.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// One row waiting in the spool, with its place in the order kept.
struct TSpooledRow {
    std::int64_t Id = 0;
    std::string Kind;
    std::string RecMoment;
    std::string Statement;
};

// How many rows of one kind wait, and the moment of the oldest of them.
struct TSpoolKind {
    std::string Kind;
    std::int64_t Rows = 0;
    std::string OldestMoment;
};

// The durable store of rows that could not reach the database: an SQLite
// file with the table spool(id, kind, rec_moment, statement), each row
// committed to disk before it counts as kept. Minute rows keep only the
// latest statement of each minute, as pu_data would. When the rows exceed
// the capacity, the oldest minute rows go first. A damaged file is moved
// aside and a new one started. Any thread.
class TSpool {
public:
    static constexpr std::int64_t RowsPerDay = 1440;
    static constexpr std::int64_t DefaultCapacity = 60 * RowsPerDay;

    explicit TSpool(std::filesystem::path file);
    ~TSpool();
    TSpool(const TSpool&) = delete;
    TSpool& operator=(const TSpool&) = delete;

    const std::filesystem::path& File() const { return Path; }

    // Opens the file an earlier run left, if there is one, and logs the rows
    // it holds. The file itself is made by the first row kept.
    void Open();
    // Commits the rows; false (logged) when they could not be written.
    bool Keep(const std::vector<TKeptRow>& rows);
    // Up to `limit` rows, oldest first; of one kind only when `kind` is given.
    std::vector<TSpooledRow> Oldest(std::size_t limit, const char* kind = nullptr);
    // The rows held, by kind; empty when the spool holds none.
    std::vector<TSpoolKind> Kinds();
    // Drops rows that were replayed or given up.
    bool Remove(const std::vector<std::int64_t>& ids);
    // Drops the kept rows of one minute: a newer row of it has been stored.
    void ForgetMinute(const std::string& recMoment);

    std::int64_t Depth() const { return Rows.load(std::memory_order_relaxed); }
    // The most rows held; at least one.
    void SetCapacity(std::int64_t rows);
    std::int64_t Capacity() const { return MaxRows.load(std::memory_order_relaxed); }
    // Rows added since the previous call; a minute kept again adds none.
    std::int64_t TakeKeptCount() { return KeptCount.exchange(0); }

private:
    bool Ready(bool create);
    bool OpenFile(bool create);
    bool Trouble(int code, const std::string& what);
    void MoveAside(const std::string& why);
    std::int64_t KeepOnce(const std::vector<TKeptRow>& rows);
    std::int64_t Evict(std::int64_t overflow);
    void Run(const char* sql);

    const std::filesystem::path Path;
    std::mutex Lock;
    sqlite3* Db = nullptr;
    std::atomic<std::int64_t> Rows{0};
    std::atomic<std::int64_t> MaxRows{DefaultCapacity};
    std::atomic<std::int64_t> KeptCount{0};
};
