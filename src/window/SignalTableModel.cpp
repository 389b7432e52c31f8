/*
 * Holds table `signal` in memory as rows of eight SQL values in TColumn order and serves them to a
 * view. Reload replaces every row inside a model reset. An edit comes through setData, which
 * checks the role and the cell's flags, then Validate turns the value into a stored SQL value or
 * explains the refusal. Write then updates the database row matched by all its old values. Only
 * after exactly one row has changed is the in-memory cell replaced and dataChanged emitted, so
 * memory follows the database.
 */
#include "window/SignalTableModel.h"

#include "db/SqlConnection.h"
#include "eventlog/OperatorDialogs.h"
#include "window/SqlLiteral.h"
#include "window/WindowStyle.h"

using windowstyle::Q;
using windowstyle::S;

namespace {

// Both arrays are indexed by TColumn and must keep the order of the enum and of the select in
// Reload.
const char* const ColumnNames[] = {"BusName",      "SignalName",   "DevNum",
                                   "Addr",         "Kind",         "InverseBytes",
                                   "InverseWords", "Direction"};
const char* const Titles[] = {"Источник",          "Название\nсигнала",   "№\nустройства",
                              "Адрес",             "Тип\nзначения",       "Обратный\nпорядок\nбайт",
                              "Обратный\nпорядок\nСлов", "Направление"};

struct TRange {
    int Min, Max;
    const char* Message;
};

// 0 is a Modbus broadcast, which no device answers.
const TRange DevNumRange{1, 247, "№ устройства: целое число от 1 до 247."};
const TRange AddrRange{0, 65535, "Адрес: целое число от 0 до 65535."};

bool IsFlag(int column)
{
    return column == TSignalTableModel::ColInverseBytes || column == TSignalTableModel::ColInverseWords;
}

std::int64_t AsInteger(const TSqlValue& v)
{
    // Any numeric value goes through double and is truncated toward zero, so 1.0 and 1 both read
    // as 1.
    return static_cast<std::int64_t>(SqlValueAsDouble(v));
}

QString AsText(const TSqlValue& v)
{
    // Strings are shown as stored, NULL as an empty cell, and any other value as its whole-number
    // part.
    if (const auto* text = std::get_if<std::string>(&v))
        return Q(*text);
    if (IsNull(v))
        return {};
    return QString::number(AsInteger(v));
}

bool InRange(const QVariant& value, const TRange& range, TSqlValue& stored)
{
    bool ok = false;
    // " 12 " gives 12 and is stored as a 64-bit integer. For DevNum, "0", "248" or "abc" show the
    // range message and store nothing.
    const int n = value.toString().trimmed().toInt(&ok, 10);
    if (!ok || n < range.Min || n > range.Max) {
        OperatorDialogs().Error("Ошибка", range.Message);
        return false;
    }
    stored = std::int64_t{n};
    return true;
}

}  // namespace

TSignalTableModel::TSignalTableModel(TSqlConnection& connection, QObject* parent)
    : QAbstractTableModel(parent), Connection(connection)
{
}

const QStringList& TSignalTableModel::BusNames()
{
    static const QStringList names = {"CALC", "ICP", "V120", "JUMO", "BK", "ITM22", "TRM202"};
    return names;
}

const QStringList& TSignalTableModel::KindNames()
{
    static const QStringList names = {"INT", "FLOAT", "LONG", "BIT"};
    return names;
}

TOutcome TSignalTableModel::Reload()
{
    // Rows are cleared inside the reset, so a failed query leaves the view empty instead of
    // holding the old rows.
    beginResetModel();
    Rows.clear();
    TOutcome outcome = TOutcome::Success();
    try {
        const TSqlTable table = Connection.Query(
            "select BusName, SignalName, DevNum, Addr, Kind, InverseBytes, InverseWords, Direction "
            "from `signal` order by BusName, SignalName");
        for (const auto& values : table.Rows) {
            TRow row;
            // The select names exactly ColumnCount columns in TColumn order, so the first eight
            // values of each result row fill one TRow.
            std::copy_n(values.begin(), ColumnCount, row.begin());
            Rows.push_back(std::move(row));
        }
    } catch (const ESqlError& e) {
        outcome = TOutcome::Failure(std::string("Планировка сигналов не прочитана: ") + e.what());
    }
    endResetModel();
    return outcome;
}

int TSignalTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TSignalTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSignalTableModel::data(const QModelIndex& index, int role) const
{
    const TSqlValue& v = Rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    const int column = index.column();
    // Flag columns show only a check box: any non-zero value is Checked, and every other role is
    // empty.
    if (IsFlag(column))
        return role == Qt::CheckStateRole ? QVariant(AsInteger(v) != 0 ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    if (role == Qt::EditRole)
        return column == ColKind ? QVariant(static_cast<int>(AsInteger(v))) : QVariant(AsText(v));
    if (role != Qt::DisplayRole)
        return {};
    if (column == ColKind) {
        const std::int64_t kind = AsInteger(v);
        // A stored Kind from 0 to 3 shows its name, for example 1 shows "FLOAT"; any other value
        // is shown as its number.
        return kind >= 0 && kind < KindNames().size() ? KindNames()[static_cast<int>(kind)] : AsText(v);
    }
    return AsText(v);
}

QVariant TSignalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(Titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TSignalTableModel::flags(const QModelIndex& index) const
{
    const int column = index.column();
    // SignalName and Direction can be selected but not edited, so setData refuses them.
    if (column == ColSignalName || column == ColDirection)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsFlag(column))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TSignalTableModel::Validate(int column, const QVariant& value, TSqlValue& stored) const
{
    switch (column) {
    case ColBusName:
        stored = S(value.toString().trimmed());
        return true;
    case ColDevNum:
        return InRange(value, DevNumRange, stored);
    case ColAddr:
        return InRange(value, AddrRange, stored);
    case ColKind:
        return InRange(value, {0, 3, "Тип значения: INT, FLOAT, LONG или BIT."}, stored);
    default:
        // Only the two flag columns get here, because flags() and setData keep other columns from
        // reaching Validate. Qt::Checked is stored as 1 and anything else as 0.
        stored = std::int64_t{value.toInt() == Qt::Checked ? 1 : 0};
        return true;
    }
}

bool TSignalTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int column = index.column();
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    // Flag columns accept only CheckStateRole, and the other editable columns accept only
    // EditRole.
    if (IsFlag(column) != (role == Qt::CheckStateRole) || (!IsFlag(column) && role != Qt::EditRole))
        return false;
    TSqlValue stored;
    if (!Validate(column, value, stored))
        return false;
    TRow& row = Rows[static_cast<std::size_t>(index.row())];
    // An unchanged value is neither written nor signalled. The row is updated in memory only after
    // Write, because Write builds its match from the old values.
    if (row[static_cast<std::size_t>(column)] == stored || !Write(row, column, stored))
        return false;
    row[static_cast<std::size_t>(column)] = stored;
    Q_EMIT dataChanged(index, index);
    return true;
}

// The row is found by every stored value, as `signal` has no key; exactly one
// row must change, else the layout changed under the editor.
bool TSignalTableModel::Write(TRow& row, int column, const TSqlValue& value)
{
    std::string where;
    // Every column, the edited one included, is matched against the value held before the edit,
    // joined with "and".
    for (int c = 0; c < ColumnCount; ++c)
        where += (c ? " and " : "") + SqlMatch(ColumnNames[c], row[static_cast<std::size_t>(c)]);
    const std::string statement = "update `signal` set `" + std::string(ColumnNames[column]) +
                                  "` = " + SqlLiteral(value) + " where " + where + " limit 1";
    try {
        if (Connection.Execute(statement) == 1)
            return true;
        OperatorDialogs().Error("Ошибка", "Строка сигнала " + S(AsText(row[ColSignalName])) +
                                              " изменена в базе данных другим пользователем. "
                                              "Откройте страницу заново.");
    } catch (const ESqlError& e) {
        OperatorDialogs().Error("Ошибка", std::string("Изменение не записано: ") + e.what());
    }
    return false;
}
