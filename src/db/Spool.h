#pragma once
#include "db/HeldRows.h"
#include "db/KeptRow.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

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
// aside and a new one started.
//
// A file that cannot be written (read-only, a full disk, locked by another
// process) loses nothing that memory can hold: the rows wait in memory
// (THeldRows) and are replayed from there as well; what the file should
// forget (rows replayed, minutes stored anew) is remembered and never
// replayed again. The file is brought up to date once it takes writes again,
// tried after a pause. The failure is told when it begins and when it ends.
// Any thread.
class TSpool {
public:
    static constexpr std::int64_t RowsPerDay = 1440;
    static constexpr std::int64_t DefaultCapacity = 60 * RowsPerDay;
    // A file that failed is tried again after this pause.
    static constexpr std::uint32_t RetryPauseMs = 5000;

    explicit TSpool(std::filesystem::path file);
    ~TSpool();
    TSpool(const TSpool&) = delete;
    TSpool& operator=(const TSpool&) = delete;

    const std::filesystem::path& File() const { return Path; }

    // Opens the file an earlier run left, if there is one, and logs the rows
    // it holds. The file itself is made by the first row kept.
    void Open();
    // Keeps the rows: in the file, or in memory while the file fails.
    void Keep(const std::vector<TKeptRow>& rows);
    // Up to `limit` rows, oldest first; of one kind only when `kind` is given.
    std::vector<TSpooledRow> Oldest(std::size_t limit, const char* kind = nullptr);
    // The rows held, by kind; empty when the spool holds none.
    std::vector<TSpoolKind> Kinds();
    // Drops rows that were replayed or given up: never offered again.
    void Remove(const std::vector<std::int64_t>& ids);
    // Drops the kept rows of one minute: a newer row of it has been stored.
    void ForgetMinute(const std::string& recMoment);
    // Writes to the file what waits in memory, when the pause after a
    // failure has passed. The work timer calls it.
    void Retry();

    // Rows waiting, in the file and in memory.
    std::int64_t Depth() const { return Rows.load(std::memory_order_relaxed); }
    // Rows waiting in memory for the file.
    std::int64_t Held() const { return HeldRows.load(std::memory_order_relaxed); }
    // The most rows held in the file; at least one.
    void SetCapacity(std::int64_t rows);
    std::int64_t Capacity() const { return MaxRows.load(std::memory_order_relaxed); }
    // The most rows held in memory while the file fails; at least one.
    void SetMemoryCapacity(std::int64_t rows);
    // Rows added since the previous call; a minute kept again adds none.
    std::int64_t TakeKeptCount() { return KeptCount.exchange(0); }

private:
    bool Ready(bool create);
    bool OpenFile(bool create);
    void Prepare();
    void Settle();
    void TryWrite();
    std::int64_t Write();
    std::int64_t WriteRows(const std::vector<TKeptRow>& rows);
    std::int64_t ForgetInFile();
    std::vector<TSpooledRow> FileOldest(std::size_t limit, const char* kind);
    std::vector<TSpoolKind> FileKinds();
    void Trouble(int code, const std::string& what);
    void Recovered(std::int64_t moved);
    void TellDropped();
    void Close();
    void MoveAside(const std::string& why);
    std::int64_t Evict(std::int64_t overflow);
    void Publish();
    void Run(const char* sql);

    const std::filesystem::path Path;
    std::mutex Lock;
    sqlite3* Db = nullptr;
    // Under the lock: the file passed its check.
    bool Checked = false;
    // Under the lock: the file's rows; rows in memory; file rows replayed
    // and minutes stored anew, both still in the file; whether the file
    // fails and since when.
    std::int64_t FileRows = 0;
    THeldRows Waiting;
    std::set<std::int64_t> Replayed;
    std::set<std::string> StaleMinutes;
    bool Failing = false;
    std::uint32_t FailedAt = 0;

    std::atomic<std::int64_t> Rows{0};
    std::atomic<std::int64_t> HeldRows{0};
    std::atomic<std::int64_t> MaxRows{DefaultCapacity};
    std::atomic<std::int64_t> KeptCount{0};
};
