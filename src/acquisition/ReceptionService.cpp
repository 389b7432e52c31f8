#include "acquisition/ReceptionService.h"

#include "db/SchemaUpgrade.h"
#include "db/SetupConst.h"
#include "platform/Beep.h"
#include "platform/ServiceNotify.h"

#include <unistd.h>

#include <atomic>

namespace {
std::atomic<TReceptionService*> instance{nullptr};
constexpr std::uint32_t ConnectPauseMs = 1000;
}

TReceptionService::TReceptionService(QObject* parent)
    : QObject(parent)
    , IniFileName(IniFilePath())
{
    instance.store(this, std::memory_order_release);
    TimerGetLog.setInterval(250);
    connect(&TimerGetLog, &QTimer::timeout, this, &TReceptionService::TimerGetLogTimer);
    TimerGetLog.start();
    StartSqlTimers();
}

TReceptionService::~TReceptionService()
{
    EndThreadsOrProcess(1);
    instance.store(nullptr, std::memory_order_release);
}

TReceptionService* TReceptionService::Instance()
{
    return instance.load(std::memory_order_acquire);
}

void TReceptionService::TimerGetLogTimer()
{
    if (!LogStarted)
        return;
    LogRetention.Tick(Now());
    ::TimerGetLogTimer(EventFIFO(), SaveLogEnabled(), AlertSink);
}

bool TReceptionService::SaveLogEnabled() const
{
    return Config.SaveLogFlag;
}

// --- Configuration file ---

void TReceptionService::LoadConfig()
{
    if (!ReadConfigFile())
        return;
    ConnectUserConnection();
    SleepFunction(ConnectPauseMs);
    FinishLoad();
}

// The file and the connection parameters; false (logged) on an error, which
// ends the load before its connection attempts.
bool TReceptionService::ReadConfigFile()
{
    try {
        const TIniFile ini(IniFileName);
        Config.ReadKeys(ini);
        SetConnectionParam(SQLConnectionUser, "HostName", Config.Comp);
        SetConnectionParam(SQLConnectionUser, "User_Name", Config.Login);
        SetConnectionParam(SQLConnectionUser, "Password", Config.Password);
        return true;
    } catch (...) {
        AddEvent("Ошибка в LoadConfig", 0);
        return false;
    }
}

void TReceptionService::FinishLoad()
{
    try {
        if (!SQLConnectionUser.Connected() && !Headless)
            Config.AutoStart = false;
        if (SQLConnectionUser.Connected()) {
            AddEvent("Подключение к MySQL произведено успешно.", 0);
            UpgradeDatabase(SQLConnectionUser);
            LoadSignals(SQLConnectionUser, Signals, SignalNamesChanged);
        } else {
            AddEvent("Не могу подключиться к MySQL cерверу.", 0);
        }
        if (!(Headless && LoadJournaled))
            WriteJournal("Программа контроля загружена.", "");
        LoadJournaled = true;
    } catch (...) {
        AddEvent("Ошибка в LoadConfig", 0);
    }
}

// Every failed attempt, the last one included, is followed by a pause.
void TReceptionService::ConnectUserConnection()
{
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        try {
            SQLConnectionUser.Connect();
        } catch (...) {
            platform::Beep();
        }
        if (SQLConnectionUser.Connected())
            return;
        SleepFunction(ConnectPauseMs);
    }
}

// The attempts of ConnectUserConnection, one per timer step: the pauses
// between them leave the event loop free.
void TReceptionService::ConnectInSteps(int attempt)
{
    try {
        SQLConnectionUser.Connect();
    } catch (...) {
        platform::Beep();
    }
    const bool last = SQLConnectionUser.Connected() || attempt + 1 >= ConnectAttempts;
    const std::uint32_t pause = SQLConnectionUser.Connected() ? ConnectPauseMs : 2 * ConnectPauseMs;
    if (last)
        QTimer::singleShot(pause, this, [this] {
            FinishLoad();
            LoadEnded();
        });
    else
        QTimer::singleShot(ConnectPauseMs, this, [this, attempt] { ConnectInSteps(attempt + 1); });
}

// Writing stops at the first error, but the keys written before it are still
// saved; the file is replaced in one step, so it is never left half written.
void TReceptionService::SaveConfig()
{
    bool ok = true;
    TIniFile ini(IniFileName);
    try {
        Config.WriteKeys(ini);
    } catch (...) {
        ok = false;
    }
    try {
        ini.UpdateFile();
    } catch (...) {
        ok = false;
    }
    if (!ok)
        AddEvent("Ошибка в SaveConfig", 0);
}

// --- Database persistence ---

void TReceptionService::StartSqlTimers()
{
    TimerMySQL_work.setInterval(100);
    connect(&TimerMySQL_work, &QTimer::timeout, this, &TReceptionService::TimerMySQL_workTimer);
    TimerMySQL_work.start();
    TimerMySQL_select.setInterval(100);
    connect(&TimerMySQL_select, &QTimer::timeout, this, &TReceptionService::TimerMySQL_selectTimer);
    TimerMySQL_select.start();
}

void TReceptionService::TimerMySQL_workTimer()
{
    SqlWork.TimerMySQL_workTimer(CloseFlag, Config.AutoCleanFlag, Config.DatabaseSize);
}

void TReceptionService::TimerMySQL_selectTimer()
{
    SqlWork.TimerMySQL_selectTimer(CloseFlag);
}

bool TReceptionService::LoadSetupConstants()
{
    return ::LoadSetupConstants(SqlWork, Signals);
}

// --- Start-up sequence and shutdown ---

void TReceptionService::StartUp()
{
    TimerUpdate.setInterval(250);
    connect(&TimerUpdate, &QTimer::timeout, this, &TReceptionService::TimerUpdateTimer);
    TimerUpdate.start();
}

void TReceptionService::TimerUpdateTimer()
{
    if (UpdateBusy)
        return;
    int step = 0;
    if (++StartupTick > 9) {
        StartupTick = 10;
    } else {
        step = StartupTick;
        StartupStep(step);
    }
    Acquisition.StartIfPending();
    // While acquisition runs, the control loop tells the manager it is alive.
    if (!Acquisition.ControlRunFlag.load())
        platform::NotifyWatchdog();
    Q_EMIT Ticked(step);
}

void TReceptionService::StartupStep(int tick)
{
    switch (tick) {
    case 5:
        UpdateBusy = true;
        if (!Headless && !ConnectWithoutBlocking) {
            LoadConfig();
            LoadEnded();
        } else if (ReadConfigFile()) {
            ConnectInSteps(0);
        } else {
            LoadEnded();
        }
        break;
    case 7:
        // A load that failed is tried again from tick 5; headless, until the
        // server answers, since nobody is there to press "Старт".
        if (!SQLConnectionUser.Connected() && (Config.AutoStart || Headless))
            StartupTick = 3;
        break;
    case 9:
        if (Config.AutoStart) {
            AddEvent("->> Автозапуск контроля аппаратуры <<--", 0);
            Acquisition.StartAcquisition();
        }
        break;
    default:
        break;
    }
}

void TReceptionService::LoadEnded()
{
    UpdateBusy = false;
    Signals.ResetAverages(Config.AverageLen);
    platform::NotifyReady();
}

bool TReceptionService::WaitForThreads(std::uint32_t timeoutMs)
{
    const std::uint32_t start = platform::TickCount();
    while (Acquisition.ControlRunFlag || Bus.JumoRunFlag || Bus.TrmRunFlag) {
        if (platform::TickCount() - start >= timeoutMs)
            return false;
        // The control thread may be waiting for a SELECT that only this thread
        // serves; answer it so that the cycle in progress can end.
        SqlWork.TimerMySQL_selectTimer(false);
        platform::Sleep(20);
    }
    return true;
}

void TReceptionService::EndThreadsOrProcess(int status)
{
    Bus.StopFlag = true;
    if (WaitForThreads(ThreadExitTimeoutMs))
        return;
    AddEvent("Потоки приема не завершились за " + std::to_string(ThreadExitTimeoutMs / 1000) +
                 " с, программа завершается без них.",
             0);
    Acquisition.WriteEndRowOnce();
    SqlWork.FlushQueue();
    DrainLog();
    _exit(status);
}

void TReceptionService::DrainLog()
{
    DrainEventLog(EventFIFO(), SaveLogEnabled(), AlertSink);
}

void TReceptionService::Shutdown(const std::string& journalText, const std::string& eventText)
{
    platform::NotifyStopping();
    WriteJournal(journalText, "");
    AddEvent(eventText, 0);
    CloseFlag = true;
    SaveConfig();
    EndThreadsOrProcess(0);
    SqlWork.FlushQueue();
    SQLConnectionUser.Disconnect();
    SQLConnectionWork.Disconnect();
    // The last events reach the day's file before the process ends.
    DrainLog();
}
