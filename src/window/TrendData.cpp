/*
 * Reads per-minute signal values from table pu_data into arrays laid out by the request. ReadTrend
 * starts from EmptyTrend. Read then asks the server which columns pu_data has, matches the
 * requested names against them, runs the SELECT that TrendStatement builds and spreads each row
 * over the minute slots with TakeRow. An ESqlError is caught and kept in the answer's Error, and
 * the arrays keep whatever was filled by then.
 */
#include "window/TrendData.h"

#include "db/SqlConnection.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"
#include "signals/SignalModel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double MinutesPerDay = 1440;

std::string SqlMoment(TDateTime t)
{
    return SqlQuote(FormatDateTime("yyyy-mm-dd hh:nn:ss", t));
}

std::vector<std::string> ValueColumns(TSqlConnection& connection)
{
    std::vector<std::string> columns;
    // The Field column of SHOW COLUMNS lists the table's column names; an entry that is not text
    // is skipped.
    for (const TSqlValue& field : connection.SelectColumn("show columns from pu_data", "Field"))
        if (const auto* name = std::get_if<std::string>(&field))
            columns.push_back(*name);
    return columns;
}

// One row: RecMoment, then the columns of the names `wanted` lists by their
// place in the request.
void TakeRow(const std::vector<TSqlValue>& row, const std::vector<std::size_t>& wanted, TTrendData& data)
{
    const auto* moment = std::get_if<TSqlDateTime>(&row[0]);
    if (!moment)
        return;
    // The minute slot comes from the row's time, rounded: with Start at 10:00, a row at 10:05:00
    // fills slot 5 and one at 10:05:40 fills slot 6. Rows outside [0, Minutes) are dropped, and a
    // later row for the same slot overwrites an earlier one.
    const long minute = std::lround((moment->Value - data.Request.Start) * MinutesPerDay);
    if (minute < 0 || minute >= data.Request.Minutes)
        return;
    const auto j = static_cast<std::size_t>(minute);
    for (std::size_t c = 0; c < wanted.size(); ++c) {
        // Cell c + 1 belongs to request name wanted[c], since the SELECT lists `found` in the same
        // order right after RecMoment.
        const TSqlValue& cell = row[c + 1];
        const double value = SqlValueAsDouble(cell);
        if (IsNull(cell) || !std::isfinite(value))
            continue;
        data.Values[wanted[c]][j] = value;
        data.Present[wanted[c]][j] = 1;
    }
}

void Read(TSqlConnection& connection, TTrendData& data)
{
    if (!connection.Connected())
        connection.Connect();
    const std::vector<std::string> columns = ValueColumns(connection);
    std::vector<std::size_t> wanted;
    std::vector<std::string> found;
    const auto& names = data.Request.Names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t k = 0;
        // A match takes the server's spelling of the column for the SELECT; a name with no match
        // goes to Missing and gets no column.
        while (k < columns.size() && !SameText(columns[k], names[i]))
            ++k;
        if (k == columns.size()) {
            data.Missing.push_back(names[i]);
            continue;
        }
        wanted.push_back(i);
        found.push_back(columns[k]);
    }
    // With no column left there is nothing to query, and every minute stays without a value.
    if (wanted.empty())
        return;
    const TSqlTable table = connection.Query(TrendStatement(found, data.Request.Start, data.Request.Minutes));
    for (const auto& row : table.Rows)
        TakeRow(row, wanted, data);
}

}  // namespace

std::string TrendStatement(const std::vector<std::string>& columns, TDateTime start, int minutes)
{
    std::string sql = "select RecMoment";
    for (const std::string& column : columns)
        sql += ", " + SqlIdent(column);
    // Half-open range: the end lies minutes / 1440 days past start, so 60 minutes ends one hour
    // later, and a row at exactly that end is left out.
    return sql + " from pu_data where RecMoment >= " + SqlMoment(start) + " and RecMoment < " +
           SqlMoment(start + minutes / MinutesPerDay) + " order by RecMoment";
}

TTrendData EmptyTrend(const TTrendRequest& request)
{
    TTrendData data;
    data.Request = request;
    // A negative minute count gives empty arrays instead of a huge size.
    const auto minutes = static_cast<std::size_t>(std::max(0, request.Minutes));
    data.Values.assign(request.Names.size(), std::vector<double>(minutes));
    data.Present.assign(request.Names.size(), std::vector<std::uint8_t>(minutes));
    return data;
}

TTrendData ReadTrend(TSqlConnection& connection, const TTrendRequest& request)
{
    TTrendData data = EmptyTrend(request);
    try {
        Read(connection, data);
    } catch (const ESqlError& e) {
        data.Error = e.what();
    }
    return data;
}
