#pragma once
#include "platform/Outcome.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QTableView;
class TCalibrationModel;
class TServiceControl;

// Page "Калибровки": the calibration points of one signal at a time, and
// "Применить", which restarts the acquisition with the edited tables.
class TCalibrationPage : public QWidget {
    Q_OBJECT
public:
    explicit TCalibrationPage(TServiceControl& service, QWidget* parent = nullptr);

    // The choice list after a load of the signal set; the page is disabled
    // while there is no signal to choose.
    void SetSignalNames(const std::vector<std::string>& names);

    void ButApplyClick();

    QComboBox* ComboBoxSignal;
    QTableView* GridPoints;
    QPushButton* ButAdd;
    QPushButton* ButDelete;
    QPushButton* ButApply;
    TCalibrationModel* Model;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ChooseSignal(int index);
    void ApplyEnded(const TOutcome& outcome);

    TServiceControl& Service;
};
