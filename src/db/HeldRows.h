#pragma once
#include "db/KeptRow.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Rows the spool holds in memory while its file cannot take them, in the
// order kept. Each has a negative id, so that a replay names them beside the
// file's rows. A minute keeps only its latest row; beyond the capacity the
// oldest minute rows go first, a share of the capacity at once, journal rows
// only when no minute row is left. Not locked: the spool's lock guards it.
class THeldRows {
public:
    static constexpr std::int64_t DefaultCapacity = 1440;

    // The rows added; a minute held again adds none.
    std::int64_t Add(const std::vector<TKeptRow>& rows);
    // Up to `limit` rows, oldest first; of one kind only when `kind` is given.
    std::vector<TSpooledRow> Oldest(std::size_t limit, const char* kind) const;
    void Remove(const std::vector<std::int64_t>& ids);
    void ForgetMinute(const std::string& recMoment);
    // Every row held, oldest first, as the file keeps them.
    std::vector<TKeptRow> Rows() const;
    void Clear() { Held.clear(); }

    std::int64_t Size() const { return static_cast<std::int64_t>(Held.size()); }
    // The most rows held; at least one.
    void SetCapacity(std::int64_t rows);
    std::int64_t Capacity() const { return MaxRows; }
    // Rows dropped for want of room since the previous call.
    std::int64_t TakeDropped();

private:
    void Drop(std::int64_t overflow);

    std::deque<TSpooledRow> Held;
    std::int64_t NextId = -1;
    std::int64_t MaxRows = DefaultCapacity;
    std::int64_t Dropped = 0;
};
