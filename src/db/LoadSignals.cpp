/*
 * Builds the signal set and its calibration tables from the `signal` and kalibr tables and puts
 * them into a TSignalModel. The set is gathered in a TLoadedSet first. It is read from `signal`
 * rows, or derived from the columns of pu_data when `signal` is empty, and calibration is then
 * read for each named signal. Only after every statement has run does Install swap it into the
 * model, so a throwing statement leaves the previous set in place. LoadSignals writes what is
 * missing (derived rows, pass-through points), while ReadSignalLayout follows the same path
 * without writing.
 */
#include "db/LoadSignals.h"

#include "db/SqlText.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "signals/Calibration.h"
#include "signals/Flyaverage.h"
#include "signals/SignalCheck.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const char* const tooManySignals = "### Слишком много сигналов ###";

// The set as it is being built, kept apart until every statement succeeded.
struct TLoadedSet {
    std::vector<TSignalSet> Records;
    // One entry for each stored or derived record, holding its SignalName. When `signal` yields
    // fewer rows than were counted, Records is longer and its tail has no entry here.
    std::vector<std::string> Names;
};

// Strings come back unchanged and NULL becomes the empty string. Any other value is turned into
// text through its double value.
std::string AsText(const TSqlValue& v)
{
    if (auto s = std::get_if<std::string>(&v))
        return *s;
    return IsNull(v) ? std::string() : FloatToSqlStr(SqlValueAsDouble(v));
}

// Non-integer values are read as double and truncated toward zero, so 3.7 gives 3. NaN and
// infinities give 0.
std::int64_t AsInteger(const TSqlValue& v)
{
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i;
    const double d = SqlValueAsDouble(v);
    return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
}

// A missing column throws, which ends the whole load before anything reaches the model.
int Column(const TSqlTable& table, const char* name)
{
    const int index = table.ColumnIndex(name);
    if (index < 0)
        throw std::runtime_error(std::string("Field '") + name + "' not found");
    return index;
}

// An empty text stays the empty literal the table has always held; any
// other text is quoted.
std::string QuoteText(const std::string& s)
{
    return s.empty() ? "''" : SqlQuote(s);
}

// The statement must name its count column Rez.
int CountRows(TSqlConnection& connection, const std::string& sql)
{
    return static_cast<int>(AsInteger(connection.SelectValue(sql, "Rez")));
}

// Rows of `signal`, at most `counted` of them stored. False when the rows
// go beyond the 100 slots.
bool ReadSignalRows(TSqlConnection& connection, int counted, TLoadedSet& set)
{
    const TSqlTable table = connection.Query("select * from `signal` order by BusName, SignalName");
    const int busName = Column(table, "BusName"), signalName = Column(table, "SignalName");
    const int devNum = Column(table, "DevNum"), addr = Column(table, "Addr");
    const int kind = Column(table, "Kind"), inverseBytes = Column(table, "InverseBytes");
    const int inverseWords = Column(table, "InverseWords"), direction = Column(table, "Direction");

    // The columns are looked up before this size check, so a table with a missing column throws
    // even when it also holds too many rows.
    if (table.Rows.size() > static_cast<std::size_t>(TSignalModel::MaxSignals))
        return false;
    // Records is sized by the earlier count, not by the rows read now. If rows were added between
    // the two queries, the extra rows are left out; if rows vanished, the trailing records stay
    // default with empty names.
    set.Records.assign(static_cast<std::size_t>(counted), TSignalSet{});
    // Rows the count did not see have no record.
    const std::size_t stored = std::min(table.Rows.size(), set.Records.size());
    for (std::size_t i = 0; i < stored; ++i) {
        const auto& row = table.Rows[i];
        TSignalSet& s = set.Records[i];
        s.BusName = AsText(row[busName]);
        s.SignalName = AsText(row[signalName]);
        s.DevNum = static_cast<std::int32_t>(AsInteger(row[devNum]));
        s.Addr = static_cast<std::uint16_t>(AsInteger(row[addr]));
        s.Kind = static_cast<std::int32_t>(AsInteger(row[kind]));
        s.InverseBytes = AsInteger(row[inverseBytes]) != 0;
        s.InverseWords = AsInteger(row[inverseWords]) != 0;
        s.Direction = AsText(row[direction]);
        // Names gets only stored rows, in the same order as Records.
        set.Names.push_back(s.SignalName);
    }
    return true;
}

// The default set from the columns of pu_data. False when there are more
// than 100 columns.
bool DeriveFromPuData(TSqlConnection& connection, TLoadedSet& set)
{
    // Every column of pu_data except RecMoment (letter case ignored) becomes a signal, in the
    // order the server lists the fields.
    for (const TSqlValue& field : connection.SelectColumn("show fields from pu_data", "Field")) {
        const std::string name = AsText(field);
        if (!SameText(name, "RecMoment"))
            set.Names.push_back(name);
    }
    if (set.Names.size() > static_cast<std::size_t>(TSignalModel::MaxSignals))
        return false;
    set.Records = DeriveSignalSet(set.Names);
    return true;
}

// Rows without a value are no points; rows beyond the 512 slots are not
// kept (such a table translates to 0). The rows left out for want of a value.
int StorePoints(const TSqlTable& rows, TCalibrTable& table)
{
    // Rows arrive ordered by AVal from the caller's query, and the kept points stay in that order.
    const int aVal = Column(rows, "AVal"), fVal = Column(rows, "FVal");
    std::size_t kept = 0;
    int skipped = 0;
    // Example: five rows, one with a NULL FVal, give PointCount 4 and return 1. Rows past Capacity
    // are dropped without being counted as skipped.
    for (const auto& row : rows.Rows) {
        if (IsNull(row[aVal]) || IsNull(row[fVal]))
            ++skipped;
        else if (kept < TCalibrTable::Capacity) {
            table.AVal[kept] = SqlValueAsDouble(row[aVal]);
            table.FVal[kept++] = SqlValueAsDouble(row[fVal]);
        }
    }
    table.PointCount = static_cast<std::int32_t>(kept);
    UpdateAscending(table);
    return skipped;
}


// The set as the rows of `signal` give it, or derived from pu_data when
// there are none; false when it goes beyond the 100 slots.
bool ReadSet(TSqlConnection& connection, int counted, TLoadedSet& set)
{
    // A count of 0 or less means the set is derived.
    return counted >= 1 ? ReadSignalRows(connection, counted, set) : DeriveFromPuData(connection, set);
}

// The signal's rows of kalibr; false, with the pass-through table (0, 0),
// (100, 100) in their place, when it has none.
bool ReadCalibration(TSqlConnection& connection, TSignalSet& signal)
{
    // The same clause serves both the count and the read, with the name quoted by SqlQuote.
    const std::string where = " WHERE SignalName=" + SqlQuote(signal.SignalName) + " ";
    TCalibrTable& table = signal.Calibr;
    // The count includes rows without a value, so a signal whose rows all lack one still counts as
    // calibrated here, with zero points.
    if (CountRows(connection, "select count(*) Rez from kalibr" + where) > 0) {
        const TSqlTable rows = connection.Query("select * from kalibr" + where + "order by AVal");
        const int skipped = StorePoints(rows, table);
        ReportCalibration(signal, static_cast<int>(rows.Rows.size()), skipped);
        return true;
    }
    // Only the in-memory table is set here. Writing these points is left to LoadCalibration, so
    // ReadSignalLayout can call this without changing the database.
    table.PointCount = 2;
    table.AVal[0] = table.FVal[0] = 0;
    table.AVal[1] = table.FVal[1] = 100;
    UpdateAscending(table);
    return false;
}

void LoadCalibration(TSqlConnection& connection, TSignalSet& signal)
{
    if (ReadCalibration(connection, signal))
        return;
    const TCalibrTable& table = signal.Calibr;
    // The two points written are exactly those ReadCalibration has just put in place.
    for (int k = 0; k < 2; ++k)
        connection.Execute(CalibrPointInsertSql(signal.SignalName, table.AVal[k], table.FVal[k]));
}

// Two configured names that differ only in letter case share their slot in
// every lookup and their rows in kalibr; the operator must hear of it.
void ReportCaseDuplicates(const std::vector<std::string>& names)
{
    // Every pair is compared, so three names differing only in case give three warnings. Empty
    // names are never reported.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (!names[i].empty() && SameText(names[i], names[j]))
                AddEvent(TEventLevel::Warning, "### Повторяется имя сигнала " + names[j] + " (" + names[i] + ") ###");
}

int CountSignalRows(TSqlConnection& connection)
{
    return CountRows(connection, "select count(*) Rez from `signal` order by BusName, SignalName");
}

void Install(TSignalModel& model, TLoadedSet& set)
{
    // Averagers are created only for slots that lack one, so an existing averager at an index
    // keeps its state across reloads.
    for (std::size_t i = 0; i < set.Names.size(); ++i)
        if (!model.Averagers[i])
            model.Averagers[i] = std::make_unique<TFlyAverage>();
    // Swapping hands the previous records and names to `set`, which frees them when it goes out of
    // scope. SignalCount follows the records, not the names.
    model.SignalSet.swap(set.Records);
    model.SignalCount = static_cast<int>(model.SignalSet.size());
    model.SignalNames.swap(set.Names);
    // Resetting the flags lets a value reported as not finite under the old set be reported again.
    model.NotFiniteReported.fill(false);
}

}  // namespace

// Example for names T1, T2, T3, T4, X, G_1T5, Y: the first four go to JUMO as DevNum/Addr 1/53,
// 1/71, 2/53, 2/71. X gets V120 Addr 110. G_1T5 takes 111 from the counter before it is replaced
// by 52, so Y gets 112.
std::vector<TSignalSet> DeriveSignalSet(const std::vector<std::string>& names)
{
    std::vector<TSignalSet> records(names.size());
    std::uint16_t counter = 110;
    for (std::size_t i = 0; i < names.size(); ++i) {
        TSignalSet& s = records[i];
        const std::string& name = names[i];
        s.SignalName = name;
        s.BusName = "JUMO";
        s.Kind = 1;
        s.InverseBytes = s.InverseWords = true;
        s.Direction = "READ";
        // The index test comes first, so a name starting with '_', or RAB, among the first four
        // still gets the first-four addressing.
        if (i < 4) {
            s.DevNum = i < 2 ? 1 : 2;
            s.Addr = i % 2 == 0 ? 53 : 71;
        } else if (name.rfind('_', 0) == 0) {
            s.DevNum = SameText(name, "_PLSZ") ? 1 : 2;
            s.Addr = 8;
            s.Direction = "WRITE";
        } else if (SameText(name, "RAB") || SameText(name, "RN")) {
            // Nothing reads the bus address of a computed signal.
            s.BusName = "CALC";
            s.Direction.clear();
        } else {
            s.BusName = "V120";
            s.DevNum = 1;
            s.InverseBytes = s.InverseWords = false;
            // Only names on this branch advance the counter.
            s.Addr = counter++;
            s.Kind = 0;
            if (name.rfind("G_1T", 0) == 0) {
                s.Addr = 52;
                s.Kind = 2;
            } else if (name.rfind("BKK", 0) == 0) {
                s.Addr = 10;
                s.Kind = 3;
            }
        }
    }
    return records;
}

std::string SignalInsertSql(const TSignalSet& s)
{
    // VALUES lists no columns, so the fields go in the order BusName, SignalName, DevNum, Addr,
    // Kind, InverseBytes, InverseWords, Direction, which must be the column order of `signal`. The
    // flags are written as 1 or 0.
    return "insert into `signal`\r\nVALUES(    " + QuoteText(s.BusName) + ", " +
           QuoteText(s.SignalName) + ", " + std::to_string(s.DevNum) + ", " +
           std::to_string(s.Addr) + ", " + std::to_string(s.Kind) + ", " +
           (s.InverseBytes ? "1" : "0") + ", " + (s.InverseWords ? "1" : "0") + ", " +
           QuoteText(s.Direction) + ")";
}

std::string CalibrPointInsertSql(const std::string& signalName, double aVal, double fVal)
{
    return "insert into kalibr\r\n(SignalName, AVal, FVal)\r\nVALUES (" + SqlQuote(signalName) +
           ", " + FloatToSqlStr(aVal) + ", " + FloatToSqlStr(fVal) + ")";
}

void LoadSignals(TSqlConnection& userConnection, TSignalModel& model,
                 const TSignalNamesListener& namesChanged)
{
    const int counted = CountSignalRows(userConnection);
    TLoadedSet set;
    // Both the count and the rows are checked against MaxSignals. Returning here leaves the model
    // untouched and calls no listener.
    if (counted > TSignalModel::MaxSignals || !ReadSet(userConnection, counted, set)) {
        AddEvent(TEventLevel::Warning, tooManySignals);
        return;
    }
    // Only a derived set is written back, before any calibration is read, so the next load finds
    // these rows in `signal`.
    if (counted < 1)
        for (const TSignalSet& s : set.Records)
            userConnection.Execute(SignalInsertSql(s));
    ReportCaseDuplicates(set.Names);
    // Records the rows did not fill keep empty names; every step skips them.
    for (TSignalSet& signal : set.Records)
        if (!signal.SignalName.empty())
            LoadCalibration(userConnection, signal);
    ReportUnservedSignals(set.Records);
    // Install comes after every statement, so an ESqlError from any insert or query above leaves
    // the previous set in place.
    Install(model, set);
    if (namesChanged)
        namesChanged(model.SignalNames);
}

void InstallSignalSet(TSignalModel& model, std::vector<TSignalSet> records, const TSignalNamesListener& namesChanged)
{
    TLoadedSet set;
    // Names are taken from every record, empty ones included, so here Names and Records have the
    // same length.
    for (const TSignalSet& s : records)
        set.Names.push_back(s.SignalName);
    set.Records = std::move(records);
    Install(model, set);
    if (namesChanged)
        namesChanged(model.SignalNames);
}

TSignalLayout ReadSignalLayout(TSqlConnection& connection)
{
    TSignalLayout layout;
    layout.Rows = CountSignalRows(connection);
    TLoadedSet set;
    if (layout.Rows > TSignalModel::MaxSignals || !ReadSet(connection, layout.Rows, set)) {
        layout.TooMany = true;
        return layout;
    }
    // Derived is set only after the checks, so a too-many result reports Rows but leaves Derived
    // false.
    layout.Derived = layout.Rows < 1;
    // ReadCalibration gives each uncalibrated signal the pass-through table in Records without
    // writing it, which matches what the load would install.
    for (TSignalSet& signal : set.Records)
        if (!signal.SignalName.empty() && !ReadCalibration(connection, signal))
            layout.Uncalibrated.push_back(signal.SignalName);
    layout.Records = std::move(set.Records);
    return layout;
}
