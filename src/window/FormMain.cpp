/*
 * Builds the main window's tab pages and bottom buttons and connects them to the service. The
 * service drives the window through its signals: each Ticked pulls a snapshot and spreads it over
 * the pages, and loads of settings or of the signal set refill the pages that depend on them.
 * Saving copies the setup page into the service's configuration and saves it. A close is accepted
 * only after the service has ended, which EndProgram brings about first; otherwise the window only
 * hides or minimizes.
 */
#include "window/FormMain.h"

#include "acquisition/Emulator.h"
#include "config/Config.h"
#include "eventlog/Eventlog.h"
#include "eventlog/OperatorDialogs.h"
#include "window/CalibrationPage.h"
#include "window/ControlPage.h"
#include "window/EmulatorPage.h"
#include "window/PuStatePage.h"
#include "window/SetupPage.h"
#include "window/SignalLayoutPage.h"
#include "window/StatePage.h"
#include "window/TrendsPage.h"
#include "window/WindowStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QSessionManager>
#include <QTabBar>
#include <QTabWidget>

using namespace windowstyle;

TFormMain::TFormMain(TServiceControl& service)
    : Service(service)
{
    setWindowTitle(QString(AppTitle) + "  " VIREYA_VERSION);
    // Pages and buttons use absolute geometry derived from ClientWidth and ClientHeight, so the
    // window cannot be resized.
    setFixedSize(ClientWidth, ClientHeight);
    setFont(CourierBold(13));
    SetTextColor(*this, Navy());
    BuildPages();
    BuildBottomPanel();

    connect(&Service, &TServiceControl::Ticked, this, &TFormMain::TimerUpdateTimer);
    connect(&Service, &TServiceControl::FileRead, this, &TFormMain::ApplyShowEmulTab);
    // The members hold what the file said even when the server was not
    // reached, so a later save never writes values the operator did not see.
    connect(&Service, &TServiceControl::SettingsShown, this, [this] {
        TabSheetSetup->ConfigToPage(Service.Settings());
        TabSheetEmul->Refill();
    });
    // After every load of the signal set: the layout page's rows, the
    // calibration page's choice list and the emulator grid's rows.
    connect(&Service, &TServiceControl::SignalNamesChanged, this,
            [this](const std::vector<std::string>& names) {
                TabSheetSignal->Reload();
                TabSheetCalibr->SetSignalNames(names);
                TabSheetEmul->Refill();
                TabSheetTrends->SetSignalNames(names);
            });
    connect(&Tray, &TTrayIcon::ShowRequested, this, &TFormMain::Cmd_showClick);
    connect(&Tray, &TTrayIcon::ExitRequested, this, &TFormMain::ButCloseClick);
    // At a desktop session's end the program ends with SessionEnd, through EndSession.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });

    // Uses the settings held now; FileRead applies them again once the file is read.
    ApplyShowEmulTab();
    AddEvent(TEventLevel::Info, "--> Запуск программы <---");
}

TFormMain::~TFormMain() = default;

void TFormMain::BuildPages()
{
    PageControl = new QTabWidget(this);
    // The strip of BottomPanelHeight at the foot is left for the bottom buttons.
    PageControl->setGeometry(0, 0, ClientWidth, ClientHeight - BottomPanelHeight);
    PageControl->tabBar()->setFont(CourierBold(12));
    // On the tab bar alone: a style sheet on the page control would reset the pages' fonts.
    PageControl->tabBar()->setStyleSheet(
        QString("QTabBar::tab { height: %1px; padding: 0 3px; }").arg(TabBarHeight));
    // Made without a parent; addTab reparents each page to the page control, which then owns it.
    TabSheetSetup = new TSetupPage;
    TabSheet2 = new TStatePage;
    TabSheetSignal = new TSignalLayoutPage(Service.UserConnection());
    TabSheetEmul = new TEmulatorPage(Service);
    TabSheetPU_state = new TPuStatePage;
    TabSheetCalibr = new TCalibrationPage(Service);
    TabSheetControl = new TControlPage(Service);
    TabSheetTrends = new TTrendsPage(Service.UserConnection());
    PageControl->addTab(TabSheetSetup, "Настройки");
    PageControl->addTab(TabSheet2, "Текущее состояние");
    PageControl->addTab(TabSheetSignal, "Планировка сигналов");
    PageControl->addTab(TabSheetEmul, "Эмулятор");
    PageControl->addTab(TabSheetPU_state, "Состояние ПУ");
    PageControl->addTab(TabSheetCalibr, "Калибровки");
    PageControl->addTab(TabSheetControl, "Задания");
    PageControl->addTab(TabSheetTrends, "Тренды");
    PageControl->setCurrentWidget(TabSheet2);
    connect(TabSheet2->ButStart, &QPushButton::clicked, this, &TFormMain::ButStartClick);
    connect(TabSheet2->ButStop, &QPushButton::clicked, this, &TFormMain::ButStopClick);
    // The layout page reloads each time it becomes current, so changes made elsewhere show.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == TabSheetSignal)
            TabSheetSignal->Reload();
    });
}

void TFormMain::BuildBottomPanel()
{
    // The buttons sit 6 pixels below the page control's lower edge.
    const int top = ClientHeight - BottomPanelHeight + 6;
    ButClose = new QPushButton("Закрыть", this);
    ButClose->setGeometry(8, top, 120, 28);
    ButSet = new QPushButton("Принять изменения", this);
    ButSet->setGeometry(140, top, 210, 28);
    ButHide = new QPushButton("Скрыть", this);
    ButHide->setGeometry(362, top, 120, 28);
    ButHide->setDefault(true);
    CheckBoxHardWriteOff = new QCheckBox("Отключить HardWrite()", this);
    CheckBoxHardWriteOff->setGeometry(494, top, 196, 28);
    // Hidden, though its click still reaches the emulator switches.
    CheckBoxHardWriteOff->hide();
    connect(ButClose, &QPushButton::clicked, this, &TFormMain::ButCloseClick);
    connect(ButSet, &QPushButton::clicked, this, &TFormMain::ButSetClick);
    connect(ButHide, &QPushButton::clicked, this, &TFormMain::ButHideClick);
    connect(CheckBoxHardWriteOff, &QCheckBox::clicked, this,
            [this](bool on) { Service.EmulatorSwitches().CheckBoxHardWriteOffClick(on); });
}

void TFormMain::ShowAtStart(bool autoHide)
{
    if (autoHide)
        HideWindow();
    else
        show();
}

void TFormMain::TimerUpdateTimer()
{
    ShowSnapshot(Service.Snapshot(TabSheetPU_state->Frame()));
}

void TFormMain::ShowSnapshot(const TServiceSnapshot& s)
{
    TabSheet2->ShowState(s);
    TabSheetPU_state->ShowRows(s.PuRows);
    // Refilled only for newer accepted values, so text being typed stays.
    TabSheetEmul->ShowIfNewer(s.EmulMoment);
    Tray.ShowState(s);
    // Every tenth cycle, counting 1, 11, 21 and so on, so the first cycle already shows the
    // setpoint.
    if (s.CycleCount % 10 == 1)
        TabSheetControl->ShowSetpoint();
}

void TFormMain::ApplyShowEmulTab()
{
    // indexOf finds the tab even while hidden; setTabVisible hides the tab without removing the
    // page.
    PageControl->setTabVisible(PageControl->indexOf(TabSheetEmul), Service.Settings().ShowEmulTab);
}

void TFormMain::ButStartClick()
{
    if (const TOutcome started = Service.Start(); !started)
        OperatorDialogs().Error("Старт", "Прием не запущен: " + started.Reason());
}

void TFormMain::ButStopClick()
{
    Service.Stop();
}

void TFormMain::ButSetClick()
{
    if (!Service.SettingsLoaded()) {
        OperatorDialogs().Warning("Настройки",
                                  "Настройки еще загружаются, изменения не приняты.\n"
                                  "Повторите после загрузки.");
        return;
    }
    // A malformed number keeps its previous value, which is written as well.
    TakePage();
    // Only a failed save is reported.
    if (const TOutcome saved = Service.SaveSettings(); !saved)
        OperatorDialogs().Error("Настройки", saved.Reason());
}

// Before the page shows the file's values it holds only its design values.
void TFormMain::ButHideClick()
{
    if (Service.SettingsLoaded())
        TakePage();
    HideWindow();
}

// The page tells a malformed number itself.
void TFormMain::TakePage()
{
    Service.TakeSettings([this](TConfig& config) { return TabSheetSetup->PageToConfig(config); });
}

// Without a notification area a hidden window could not be brought back.
void TFormMain::HideWindow()
{
    // With a notification area the tray icon brings the window back.
    if (Tray.Available()) {
        hide();
        return;
    }
    // The warning is logged once per run; later hides only minimize.
    if (!NoTrayReported) {
        AddEvent(TEventLevel::Warning, "Нет области уведомлений рабочего стола: окно сворачивается, а не скрывается.");
        NoTrayReported = true;
    }
    showMinimized();
}

void TFormMain::Cmd_showClick()
{
    showNormal();
    raise();
    activateWindow();
}

void TFormMain::ButCloseClick()
{
    // Nothing ends unless the operator confirms.
    if (!OperatorDialogs().Question("Выход", "Прекратить прием данных и завершить работу с программой?"))
        return;
    EndProgram(TExitReason::Operator);
}

void TFormMain::EndSession()
{
    // The session manager may ask after the service has already ended; then nothing more is done.
    if (Service.State() != TServiceState::Ended)
        EndProgram(TExitReason::SessionEnd);
}

void TFormMain::EndProgram(TExitReason reason)
{
    // The service is ended before close(), so closeEvent finds it Ended and accepts.
    Service.Exit(reason);
    close();
    // Leaves the event loop with exit code 0.
    QCoreApplication::exit(0);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (Service.State() == TServiceState::Ended) {
        event->accept();
        return;
    }
    // Any other close, such as the title bar button, only minimizes, so acquisition goes on.
    event->ignore();
    showMinimized();
}

void TFormMain::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // click() emits clicked, so Escape stops acquisition by the same path as the mouse.
        TabSheet2->ButStop->click();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter hide the window, as the default button does.
        ButHide->click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing applies the emulator tab setting again.
    ApplyShowEmulTab();
}
