#pragma once
#include <QWidget>

class QLabel;
class QTableView;
class TSignalTableModel;
class TSqlConnection;

// Page "Планировка сигналов": the editor of table `signal`.
class TSignalLayoutPage : public QWidget {
    Q_OBJECT
public:
    TSignalLayoutPage(TSqlConnection& userConnection, QWidget* parent = nullptr);

    // Reads the table again; a failure is shown over the empty grid.
    void Reload();

    TSignalTableModel* Model;
    QTableView* Grid;
    QLabel* LabelError;
};
