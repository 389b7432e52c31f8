#pragma once
#include "acquisition/ServiceSnapshot.h"

#include <QWidget>

class QRadioButton;
class QTableWidget;

// Page "Состояние ПУ": the instantaneous or the averaged values of every signal.
class TPuStatePage : public QWidget {
    Q_OBJECT
public:
    explicit TPuStatePage(QWidget* parent = nullptr);

    TPuFrame Frame() const;
    void ShowRows(const TValueGridRows& rows);

    QRadioButton* RadioButtonInst;
    QRadioButton* RadioButtonAvg;
    QTableWidget* StringGridPAF;
};
