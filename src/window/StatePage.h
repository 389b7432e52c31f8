#pragma once
#include "acquisition/ServiceSnapshot.h"

#include <QRect>
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;
class QTableWidget;

// Page "Текущее состояние": the control thread's state and counters, the
// start and stop buttons and the device grid.
class TStatePage : public QWidget {
    Q_OBJECT
public:
    explicit TStatePage(QWidget* parent = nullptr);

    // Places of the buttons on the page; the end-to-end test clicks there.
    static constexpr QRect StartButtonRect{470, 16, 180, 36};
    static constexpr QRect StopButtonRect{470, 64, 180, 36};
    static constexpr QRect SpoolRect{470, 112, 220, 22};

    void ShowState(const TServiceSnapshot& s);

    // "dd hh:nn:ss" from one day on (at least two digits of days), else "hh:nn:ss".
    static std::string WorkTimeText(TDateTime elapsed);

    QLabel* LabelThreadInfo;
    QLabel* LabelCycleCounter;
    QLabel* Label_itm22_cycle_count;
    QLabel* Label_jumo_cycle_count;
    QLabel* Label_trm202_cycle_count;
    QLabel* LabelErrorCounter;
    QLabel* LabelWorkTime;
    // Rows waiting for the database; shown only while there are any.
    QLabel* LabelSpool;
    // Shown while the last setpoint has not reached the controller.
    QLabel* LabelSetpointUnreached;
    // Why the last start failed or what ended the last run.
    QLabel* LabelFailure;
    // The signals came from the local copy: the server has not answered yet.
    QLabel* LabelCopy;
    QPushButton* ButStart;
    QPushButton* ButStop;
    QTableWidget* StringGrid_state;

private:
    QLabel* AddRow(int row, const char* caption);
    void ShowFailure(const TServiceSnapshot& s);
    void BuildGrid();
    void SetCell(int row, int column, const QString& text);
};
