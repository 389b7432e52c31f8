#pragma once
#include "platform/Outcome.h"

#include "db/SqlValue.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

class TSqlConnection;

// Table `signal` for the layout editor, on the user connection. Rows can be
// changed, not inserted or deleted; each accepted change is written at once,
// matching the row by all its stored values. A refused or failed write shows
// the reason and keeps the stored value.
class TSignalTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        ColBusName, ColSignalName, ColDevNum, ColAddr, ColKind,
        ColInverseBytes, ColInverseWords, ColDirection, ColumnCount
    };

    explicit TSignalTableModel(TSqlConnection& connection, QObject* parent = nullptr);

    // Reads every row; on failure the table is left empty and the outcome
    // says why.
    TOutcome Reload();

    // The bus names offered: the layout's own list and the two buses the
    // pollers read besides JUMO.
    static const QStringList& BusNames();
    // "INT", "FLOAT", "LONG", "BIT" for the stored 0 to 3.
    static const QStringList& KindNames();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    using TRow = std::array<TSqlValue, ColumnCount>;
    // The value to store for `column`; false after telling the operator why not.
    bool Validate(int column, const QVariant& value, TSqlValue& stored) const;
    bool Write(TRow& row, int column, const TSqlValue& value);

    TSqlConnection& Connection;
    std::vector<TRow> Rows;
};
