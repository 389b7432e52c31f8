#pragma once
#include "acquisition/ServiceControl.h"
#include "window/TrayIcon.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QTabWidget;
class TCalibrationPage;
class TControlPage;
class TEmulatorPage;
class TPuStatePage;
class TSetupPage;
class TSignalLayoutPage;
class TStatePage;
class TTrendsPage;

// The operator's window over the service: eight pages above a bottom panel,
// the notification-area icon, the exit command. It reads the service on each
// tick of the service's update timer and calls its commands; it keeps no
// run-time state of its own beyond what is shown.
class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(TServiceControl& service);
    ~TFormMain() override;

    // At program start: shown, or hidden (minimised without a tray) when the
    // file asks for it.
    void ShowAtStart(bool autoHide);

    // The display refresh of one service tick.
    void TimerUpdateTimer();
    void ShowSnapshot(const TServiceSnapshot& s);
    void ApplyShowEmulTab();

    void ButStartClick();
    void ButStopClick();
    void ButSetClick();
    void ButHideClick();
    void ButCloseClick();
    void Cmd_showClick();
    // The desktop session ends: the shutdown path, then the program ends.
    void EndSession();

    QTabWidget* PageControl;
    TSetupPage* TabSheetSetup;
    TStatePage* TabSheet2;
    TSignalLayoutPage* TabSheetSignal;
    TEmulatorPage* TabSheetEmul;
    TPuStatePage* TabSheetPU_state;
    TCalibrationPage* TabSheetCalibr;
    TControlPage* TabSheetControl;
    TTrendsPage* TabSheetTrends;
    QPushButton* ButClose;
    QPushButton* ButSet;
    QPushButton* ButHide;
    QCheckBox* CheckBoxHardWriteOff;
    TTrayIcon Tray;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    void BuildBottomPanel();
    void HideWindow();
    void EndProgram(TExitReason reason);
    // The settings page into the configuration, once the page shows it.
    void TakePage();

    TServiceControl& Service;
    bool NoTrayReported = false;
};
