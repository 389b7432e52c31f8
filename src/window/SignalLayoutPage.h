#pragma once
#include <QWidget>

class QTableView;
class TSignalTableModel;
class TSqlConnection;

// Page "Планировка сигналов": the editor of table `signal`.
class TSignalLayoutPage : public QWidget {
    Q_OBJECT
public:
    TSignalLayoutPage(TSqlConnection& userConnection, QWidget* parent = nullptr);

    // Reads the table again (when the connection is open).
    void Reload();

    TSignalTableModel* Model;
    QTableView* Grid;
};
