#pragma once
#include "eventlog/DateTime.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QTableWidget;
class TEmulator;
class TServiceControl;

// Page "Эмулятор": the switches that stand in for devices and the raw values
// the emulated devices return.
class TEmulatorPage : public QWidget {
    Q_OBJECT
public:
    explicit TEmulatorPage(TServiceControl& service, QWidget* parent = nullptr);

    // Refills the grid when the accepted values are newer than those shown, so
    // text typed but not yet accepted is never overwritten.
    void ShowIfNewer(TDateTime emulMoment);
    // Refills the grid whatever it shows (start-up, a new signal set).
    void Refill();

    QCheckBox* CheckBoxEmulFlag;
    QPushButton* ButSetNewEmulVal;
    QCheckBox* CheckBox_emul_JUMO;
    QCheckBox* CheckBox_emul_TRM;
    QCheckBox* CheckBox_emul_ITM;
    QTableWidget* StringGridEmulSet;

private:
    void ButSetNewEmulValClick();

    TServiceControl& Service;
    TEmulator& Emulator;
};
