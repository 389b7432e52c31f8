#pragma once
#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <vector>

class TSqlConnection;

// The calibration points of one signal (table kalibr) on the user
// connection. A change is written at once; kalibr has no key, so a stored
// point is found by its old values (a NULL by NULL) and exactly one row must
// change. A point added by "Добавить" is stored once both its values are
// typed.
class TCalibrationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { ColAVal, ColFVal, ColumnCount };
    // A table is used with at most 511 points.
    static constexpr int MaxPoints = 511;

    explicit TCalibrationModel(TSqlConnection& connection, QObject* parent = nullptr);

    // Shows the points of `signalName`, ordered by AVal; false when they
    // could not be read (the grid is then empty).
    bool SetSignal(const std::string& signalName);
    const std::string& SignalName() const { return Signal; }

    // "Добавить": a new empty point, unless one waits for its values already.
    bool AddPoint();
    // "Удалить": the point of `row`, from kalibr when it is stored.
    bool DeletePoint(int row);
    // The added point that still lacks a value: true when there is none;
    // otherwise the operator is told, and false.
    bool PostPending();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    struct TPoint {
        std::optional<double> AVal, FVal;
        bool Stored = false;
    };
    bool Store(TPoint& point, const TPoint& edited);
    // Runs a statement that must change exactly one row; false after telling why not.
    bool Run(const std::string& statement);
    std::string Match(const TPoint& point) const;
    int StoredCount() const;

    TSqlConnection& Connection;
    std::string Signal;
    std::vector<TPoint> Points;
};
