/*
 * Keeps the spool's in-memory rows in a deque, oldest at the front. Add replaces a minute's
 * earlier row, appends each row with the next negative id, then trims beyond the capacity through
 * Drop. Oldest, Remove and Rows serve a replay, and TakeDropped reports the loss once.
 */
#include "db/HeldRows.h"

#include <algorithm>
#include <utility>

namespace {

// When the rows overflow, this share of the capacity goes at once, so that
// the loss is told now and then rather than with every row.
constexpr std::int64_t DropShare = 100;

bool IsMinute(const TSpooledRow& row, const std::string& recMoment)
{
    return row.Kind == MinuteRowKind && row.RecMoment == recMoment;
}

}  // namespace

std::int64_t THeldRows::Add(const std::vector<TKeptRow>& rows)
{
    std::int64_t added = 0;
    for (const TKeptRow& row : rows) {
        const auto before = Held.size();
        if (row.Kind == MinuteRowKind)
            ForgetMinute(row.RecMoment);
        // A minute that replaced an earlier row shrank Held first, so it adds none.
        added += Held.size() == before ? 1 : 0;
        // Ids count down from -1, so a later row has a lower id.
        Held.push_back({NextId--, row.Kind, row.RecMoment, row.Replay});
    }
    if (Size() > MaxRows)
        Drop(Size() - MaxRows);
    return added;
}

void THeldRows::Drop(std::int64_t overflow)
{
    // At least MaxRows/DropShare minute rows go at once: with the default 1440 that is 14, so an
    // overflow of 1 drops 14 and leaves overflow at -13.
    std::int64_t minutes = std::max(overflow, MaxRows / DropShare);
    for (auto it = Held.begin(); it != Held.end() && minutes > 0;) {
        if (it->Kind == MinuteRowKind) {
            it = Held.erase(it);
            --minutes;
            ++Dropped;
            --overflow;
        } else {
            ++it;
        }
    }
    // Only what the minute rows could not cover comes off the front, whatever its kind.
    for (; overflow > 0; --overflow, ++Dropped)
        Held.pop_front();
}

std::vector<TSpooledRow> THeldRows::Oldest(std::size_t limit, const char* kind) const
{
    std::vector<TSpooledRow> rows;
    for (const TSpooledRow& row : Held) {
        if (rows.size() >= limit)
            break;
        if (!kind || row.Kind == kind)
            rows.push_back(row);
    }
    return rows;
}

void THeldRows::Remove(const std::vector<std::int64_t>& ids)
{
    std::erase_if(Held, [&](const TSpooledRow& row) {
        return std::find(ids.begin(), ids.end(), row.Id) != ids.end();
    });
}

void THeldRows::ForgetMinute(const std::string& recMoment)
{
    std::erase_if(Held, [&](const TSpooledRow& row) { return IsMinute(row, recMoment); });
}

std::vector<TKeptRow> THeldRows::Rows() const
{
    std::vector<TKeptRow> rows;
    rows.reserve(Held.size());
    for (const TSpooledRow& row : Held)
        rows.push_back({row.Kind, row.RecMoment, row.Statement, row.Statement});
    return rows;
}

void THeldRows::SetCapacity(std::int64_t rows)
{
    MaxRows = std::max<std::int64_t>(1, rows);
}

std::int64_t THeldRows::TakeDropped()
{
    return std::exchange(Dropped, 0);
}
