/*
 * Keeps an editable table model of one signal's calibration points in step with the kalibr table
 * over the user connection. SetSignal reloads the whole list. AddPoint appends an unstored row.
 * setData checks a typed number and passes a copy of the edited point to Store, which updates the
 * matching row or inserts the point once both values exist. DeletePoint removes one point. Stored
 * rows are found by Match on all three columns, and Run accepts a statement only when exactly one
 * row changed, so a change made by another client is reported and nothing else is touched.
 */
#include "window/CalibrationModel.h"

#include "db/SqlConnection.h"
#include "db/SqlText.h"
#include "eventlog/OperatorDialogs.h"
#include "eventlog/Utils.h"
#include "db/LoadSignals.h"
#include "window/WindowStyle.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using windowstyle::Q;
using windowstyle::S;

namespace {

// The shortest text that reads back as the same double, so that a stored
// value read from the server matches itself in a WHERE clause.
std::string ExactNumber(double x)
{
    // to_chars without a format writes the shortest text that reads back as the same double; .ptr
    // marks the end of what was written, so the string needs no terminator.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// A value in a statement: NULL stays NULL, so that a point another client
// stored without a value is found, kept so and shown empty.
std::string ExactValue(const std::optional<double>& x)
{
    return x ? ExactNumber(*x) : "NULL";
}

std::optional<double> StoredValue(const TSqlValue& v)
{
    // A NULL column becomes an empty optional; any other value is read as a double.
    return IsNull(v) ? std::nullopt : std::optional<double>(SqlValueAsDouble(v));
}

}  // namespace

TCalibrationModel::TCalibrationModel(TSqlConnection& connection, QObject* parent)
    : QAbstractTableModel(parent), Connection(connection)
{
}

bool TCalibrationModel::SetSignal(const std::string& signalName)
{
    // The reset brackets the whole reload, the failed query included, so views drop the old rows
    // and show an empty grid when reading fails.
    beginResetModel();
    Signal = signalName;
    Points.clear();
    bool ok = true;
    try {
        // The server's order by AVal gives the row order the view shows.
        const TSqlTable table = Connection.Query("select AVal, FVal from kalibr where SignalName=" +
                                                 SqlQuote(signalName) + " order by AVal");
        // Each row read is marked Stored, so later edits of it go through update and delete.
        for (const auto& row : table.Rows)
            Points.push_back({StoredValue(row[0]), StoredValue(row[1]), true});
    } catch (const ESqlError& e) {
        ok = false;
        OperatorDialogs().Error("Ошибка", std::string("Калибровка не прочитана: ") + e.what());
    }
    endResetModel();
    return ok;
}

int TCalibrationModel::StoredCount() const
{
    return static_cast<int>(std::count_if(Points.begin(), Points.end(), [](const TPoint& p) { return p.Stored; }));
}

bool TCalibrationModel::AddPoint()
{
    // Refused without a chosen signal, or while an added point still lacks a value, so at most one
    // unstored point exists at a time.
    if (Signal.empty() || std::any_of(Points.begin(), Points.end(), [](const TPoint& p) { return !p.Stored; }))
        return false;
    // Only stored points count: with 511 stored points the add is refused, and with 510 the new
    // point becomes the 511th.
    if (StoredCount() >= MaxPoints) {
        OperatorDialogs().Error("Ошибка", "В калибровке не может быть больше 511 точек.");
        return false;
    }
    const int row = static_cast<int>(Points.size());
    beginInsertRows({}, row, row);
    Points.push_back({});
    endInsertRows();
    return true;
}

bool TCalibrationModel::DeletePoint(int row)
{
    // Also refuses -1, the row of the view's current index when nothing is selected.
    if (row < 0 || row >= rowCount())
        return false;
    const TPoint& point = Points[static_cast<std::size_t>(row)];
    // An unstored point is only dropped from the list; a stored one is removed from kalibr first
    // and stays in the grid when that fails.
    if (point.Stored && !Run("delete from kalibr where " + Match(point) + " limit 1"))
        return false;
    beginRemoveRows({}, row, row);
    Points.erase(Points.begin() + row);
    endRemoveRows();
    return true;
}

bool TCalibrationModel::PostPending()
{
    const bool incomplete =
        std::any_of(Points.begin(), Points.end(), [](const TPoint& p) { return !p.Stored; });
    if (incomplete)
        OperatorDialogs().Error("Ошибка", "У новой точки калибровки должны быть оба значения.");
    return !incomplete;
}

int TCalibrationModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent index has no children.
    return parent.isValid() ? 0 : static_cast<int>(Points.size());
}

int TCalibrationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCalibrationModel::data(const QModelIndex& index, int role) const
{
    // Other roles get an empty QVariant, so the view uses its defaults.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const TPoint& point = Points[static_cast<std::size_t>(index.row())];
    // Any column other than ColAVal reads FVal.
    const std::optional<double>& value = index.column() == ColAVal ? point.AVal : point.FVal;
    // A point without this value shows an empty cell.
    return value ? Q(FloatToText(*value)) : QString();
}

QVariant TCalibrationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == ColAVal ? QString("Аппаратное") : QString("Физическое");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TCalibrationModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TCalibrationModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    double number = 0;
    // Text that does not parse, and infinite or NaN results, are refused with a message before
    // anything changes.
    if (!TextToFloat(S(value.toString()), number) || !std::isfinite(number)) {
        OperatorDialogs().Error("Ошибка", "Правильно вводите числа.");
        return false;
    }
    TPoint& point = Points[static_cast<std::size_t>(index.row())];
    // The edit is made on a copy, so the point keeps its old values for Match in the statement,
    // and keeps them when the statement fails.
    TPoint edited = point;
    (index.column() == ColAVal ? edited.AVal : edited.FVal) = number;
    // On failure no dataChanged is sent and the old value stays shown.
    if (!Store(point, edited))
        return false;
    Q_EMIT dataChanged(index, index);
    return true;
}

// A stored point is updated in place; a new one is inserted, under the
// chosen signal's name, once both values are there.
bool TCalibrationModel::Store(TPoint& point, const TPoint& edited)
{
    if (point.Stored) {
        // The row is found by the old values of `point`, and both values of `edited` are written,
        // the unchanged one included.
        if (!Run("update kalibr set AVal=" + ExactValue(edited.AVal) + ", FVal=" + ExactValue(edited.FVal) +
                 " where " + Match(point) + " limit 1"))
            return false;
    } else if (edited.AVal && edited.FVal) {
        // A new point is inserted only when it has both values.
        if (!Run(CalibrPointInsertSql(Signal, *edited.AVal, *edited.FVal)))
            return false;
        point = edited;
        point.Stored = true;
        return true;
    }
    // Reached after a successful update, or for an unstored point that still lacks a value; that
    // edit is kept only in the list, and Stored keeps its previous value.
    const bool stored = point.Stored;
    point = edited;
    point.Stored = stored;
    return true;
}

std::string TCalibrationModel::Match(const TPoint& point) const
{
    // The <=> operator is true when both sides are NULL, so a point with a NULL value still
    // matches its row.
    return "SignalName=" + SqlQuote(Signal) + " and AVal <=> " + ExactValue(point.AVal) +
           " and FVal <=> " + ExactValue(point.FVal);
}

bool TCalibrationModel::Run(const std::string& statement)
{
    try {
        // Zero changed rows means no row had the old values any more.
        if (Connection.Execute(statement) == 1)
            return true;
        OperatorDialogs().Error("Ошибка", "Точка калибровки изменена в базе данных другим "
                                          "пользователем. Выберите сигнал заново.");
    } catch (const ESqlError& e) {
        OperatorDialogs().Error("Ошибка", std::string("Изменение не записано: ") + e.what());
    }
    return false;
}
