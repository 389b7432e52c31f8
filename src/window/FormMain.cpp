#include "window/FormMain.h"

#include "acquisition/ReceptionService.h"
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

TFormMain::TFormMain(TReceptionService& service)
    : Service(service)
{
    setWindowTitle(QString(AppTitle) + "  " VIREYA_VERSION);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(CourierBold(13));
    SetTextColor(*this, Navy());
    BuildPages();
    BuildBottomPanel();

    connect(&Service, &TReceptionService::Ticked, this, &TFormMain::TimerUpdateTimer);
    // After every load of the signal set: the layout page's rows, the
    // calibration page's choice list and the emulator grid's rows.
    Service.SignalNamesChanged = [this](const std::vector<std::string>& names) {
        TabSheetSignal->Reload();
        TabSheetCalibr->SetSignalNames(names);
        TabSheetEmul->Refill();
        TabSheetTrends->SetSignalNames(names);
    };
    connect(&Tray, &TTrayIcon::ShowRequested, this, &TFormMain::Cmd_showClick);
    connect(&Tray, &TTrayIcon::ExitRequested, this, &TFormMain::ButCloseClick);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });

    Service.LogStarted = true;
    ApplyShowEmulTab();
    AddEvent("--> Запуск программы <---", 0);
}

TFormMain::~TFormMain()
{
    Service.SignalNamesChanged = nullptr;
}

void TFormMain::BuildPages()
{
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(0, 0, ClientWidth, ClientHeight - BottomPanelHeight);
    PageControl->tabBar()->setFont(CourierBold(12));
    // On the tab bar alone: a style sheet on the page control would reset the pages' fonts.
    PageControl->tabBar()->setStyleSheet(
        QString("QTabBar::tab { height: %1px; padding: 0 3px; }").arg(TabBarHeight));
    TabSheetSetup = new TSetupPage;
    TabSheet2 = new TStatePage;
    TabSheetSignal = new TSignalLayoutPage(Service.SQLConnectionUser);
    TabSheetEmul = new TEmulatorPage(Service.Emulator, Service.Signals);
    TabSheetPU_state = new TPuStatePage;
    TabSheetCalibr = new TCalibrationPage(Service);
    TabSheetControl = new TControlPage(Service);
    TabSheetTrends = new TTrendsPage(Service.SQLConnectionUser);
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
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        if (PageControl->currentWidget() == TabSheetSignal)
            TabSheetSignal->Reload();
    });
}

void TFormMain::BuildBottomPanel()
{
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
    CheckBoxHardWriteOff->hide();
    connect(ButClose, &QPushButton::clicked, this, &TFormMain::ButCloseClick);
    connect(ButSet, &QPushButton::clicked, this, &TFormMain::ButSetClick);
    connect(ButHide, &QPushButton::clicked, this, &TFormMain::ButHideClick);
    connect(CheckBoxHardWriteOff, &QCheckBox::clicked, this,
            [this](bool on) { Service.Emulator.CheckBoxHardWriteOffClick(on); });
}

void TFormMain::ShowAtStart(bool autoHide)
{
    if (autoHide)
        HideWindow();
    else
        show();
}

void TFormMain::TimerUpdateTimer(int startupStep)
{
    if (startupStep == 5)
        ApplyShowEmulTab();
    // The members hold what the file said even when the server was not
    // reached, so a later save never writes values the operator did not see.
    if (startupStep == 7) {
        TabSheetSetup->ConfigToPage(Service.Config);
        TabSheetEmul->Refill();
    }
    ShowSnapshot(TakeSnapshot(Service, TabSheetPU_state->Frame()));
}

void TFormMain::ShowSnapshot(const TServiceSnapshot& s)
{
    TabSheet2->ShowState(s);
    TabSheetPU_state->ShowRows(s.PuRows);
    TabSheetEmul->ShowIfNewer(s.EmulMoment);
    Tray.ShowState(s);
    if (s.CycleCount % 10 == 1)
        TabSheetControl->ShowSetpoint();
}

void TFormMain::ApplyShowEmulTab()
{
    PageControl->setTabVisible(PageControl->indexOf(TabSheetEmul), Service.Config.ShowEmulTab);
}

void TFormMain::ButStartClick()
{
    AddEvent("Прием запускается по команде оператора.", 0);
    AddEvent("Запускаем поток приема...", 0);
    Service.Acquisition.StartAcquisition();
}

void TFormMain::ButStopClick()
{
    AddEvent("Прием прекращается по команде оператора.", 0);
    Service.Acquisition.StopAcquisition();
}

void TFormMain::ButSetClick()
{
    TabSheetSetup->PageToConfig(Service.Config);
    Service.SaveConfig();
}

void TFormMain::ButHideClick()
{
    TabSheetSetup->PageToConfig(Service.Config);
    HideWindow();
}

// Without a notification area a hidden window could not be brought back.
void TFormMain::HideWindow()
{
    if (Tray.Available()) {
        hide();
        return;
    }
    if (!NoTrayReported) {
        AddEvent("Нет области уведомлений рабочего стола: окно сворачивается, а не скрывается.", 0);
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
    if (!OperatorDialogs().Question("Выход", "Прекратить прием данных и завершить работу с программой?"))
        return;
    EndProgram("*** Завершение работы по команде оператора ***",
               "*** Завершение работы по команде оператора ***");
}

void TFormMain::EndSession()
{
    if (!Service.CloseFlag)
        EndProgram("...Завершение работы перед выгрузкой Windows...",
                   "--> Завершение работы перед выгрузкой Windows <---");
}

void TFormMain::EndProgram(const std::string& journalText, const std::string& eventText)
{
    Service.Shutdown(journalText, eventText);
    close();
    QCoreApplication::exit(0);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (Service.CloseFlag) {
        event->accept();
        return;
    }
    event->ignore();
    showMinimized();
}

void TFormMain::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        TabSheet2->ButStop->click();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ButHide->click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ApplyShowEmulTab();
}
