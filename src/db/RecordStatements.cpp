/*
 * Builds the SQL text for one cycle: an UPDATE of last_state from instant values and a REPLACE of
 * the current minute's pu_data row from averaged values. Both walk the same clamped prefix of the
 * signal set, skip unnamed entries and read values by each signal's index.
 */
#include "db/RecordStatements.h"

#include "db/SqlText.h"
#include "eventlog/Utils.h"

#include <algorithm>
#include <cctype>

namespace {

// Room for one ", `NAME`=value" with a 20-character name and a 15-digit number.
constexpr std::size_t bytesPerSignal = 48;

int UsedCount(const std::vector<TSignalSet>& signalSet, int signalCount)
{
    // Example: signalCount 5 with 3 records gives 3, and a negative count gives 0.
    return std::clamp(signalCount, 0, static_cast<int>(signalSet.size()));
}

}  // namespace

bool IsWriteSignal(const std::string& direction)
{
    static const std::string write = "WRITE";
    // The four-iterator std::equal also demands equal length, so "write" matches but "WRITES" and
    // the empty string do not. Only `direction` is uppercased.
    return std::equal(direction.begin(), direction.end(), write.begin(), write.end(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

std::string BuildStateUpdate(const std::vector<TSignalSet>& signalSet, int signalCount,
                             const TSignalValues& instValues)
{
    const int count = UsedCount(signalSet, signalCount);
    std::string sql = "UPDATE last_state SET RecMoment=Now(), ";
    sql.reserve(sql.size() + bytesPerSignal * static_cast<std::size_t>(count));
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const TSignalSet& signal = signalSet[static_cast<std::size_t>(i)];
        if (signal.SignalName.empty() || IsWriteSignal(signal.Direction))
            continue;
        if (!first)
            sql += ", ";
        first = false;
        sql += SqlIdent(signal.SignalName);
        sql += '=';
        // The value index is the signal's own index i, so skipped entries do not shift later
        // values.
        sql += FloatToSqlStr(instValues.Get(i));
    }
    return sql;
}

std::string BuildPeriodReplace(const std::vector<TSignalSet>& signalSet, int signalCount,
                               const TSignalValues& avgValues, TDateTime now)
{
    const int count = UsedCount(signalSet, signalCount);
    const std::size_t room = bytesPerSignal * static_cast<std::size_t>(count);
    std::string columns = "REPLACE into pu_data (RecMoment ";
    // Seconds are always written as :00, so a `now` of 14:37:52 gives the 14:37:00 row, and every
    // call within that minute targets the same row.
    std::string values = "VALUES( " + SqlQuote(FormatDateTime("yyyy-mm-dd hh:nn", now) + ":00") + " ";
    columns.reserve(columns.size() + room / 2);
    values.reserve(values.size() + room);
    for (int i = 0; i < count; ++i) {
        const TSignalSet& signal = signalSet[static_cast<std::size_t>(i)];
        if (signal.SignalName.empty())
            continue;
        columns += ", ";
        columns += SqlIdent(signal.SignalName);
        values += ", ";
        values += FloatToSqlStr(avgValues.Get(i));
    }
    columns += ") ";
    // The values are appended onto `columns`, which then holds the whole statement.
    columns += values;
    columns += ')';
    return columns;
}
