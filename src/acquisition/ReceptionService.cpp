#include "acquisition/ReceptionService.h"

#include "db/SchemaUpgrade.h"
#include "db/SetupConst.h"
#include "platform/Beep.h"

#include <atomic>

namespace {
std::atomic<TReceptionService*> instance{nullptr};
// Worker threads use the service; it is not freed before they have ended.
constexpr std::uint32_t ThreadExitTimeoutMs = 10000;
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
    Bus.StopFlag = true;
    WaitForThreads(ThreadExitTimeoutMs);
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
    ::TimerGetLogTimer(EventFIFO(), SaveLogEnabled(), AlertSink);
}

bool TReceptionService::SaveLogEnabled() const
{
    return Config.SaveLogFlag;
}

// --- Configuration file ---

void TReceptionService::LoadConfig()
{
    try {
        const TIniFile ini(IniFileName);
        Config.ReadKeys(ini);
        SetConnectionParam(SQLConnectionUser, "HostName", Config.Comp);
        SetConnectionParam(SQLConnectionUser, "User_Name", Config.Login);
        SetConnectionParam(SQLConnectionUser, "Password", Config.Password);
        ConnectUserConnection();
        if (!SQLConnectionUser.Connected())
            Config.AutoStart = false;
        SleepFunction(1000);
        if (SQLConnectionUser.Connected()) {
            AddEvent("Подключение к MySQL произведено успешно.", 0);
            UpgradeDatabase(SQLConnectionUser);
            LoadSignals(SQLConnectionUser, Signals, SignalNamesChanged);
        } else {
            AddEvent("Не могу подключиться к MySQL cерверу.", 0);
        }
        WriteJournal("Программа контроля загружена.", "");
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
        SleepFunction(1000);
    }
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
    Q_EMIT Ticked(step);
}

void TReceptionService::StartupStep(int tick)
{
    switch (tick) {
    case 5:
        UpdateBusy = true;
        LoadConfig();
        UpdateBusy = false;
        Signals.ResetAverages(Config.AverageLen);
        break;
    case 7:
        // A load that failed before connecting is tried again from tick 5.
        if (!SQLConnectionUser.Connected() && Config.AutoStart)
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

void TReceptionService::Shutdown(const std::string& journalText, const std::string& eventText)
{
    WriteJournal(journalText, "");
    AddEvent(eventText, 0);
    CloseFlag = true;
    SaveConfig();
    Bus.StopFlag = true;
    WaitForThreads(ThreadExitTimeoutMs);
    SqlWork.FlushQueue();
    SQLConnectionUser.Disconnect();
    SQLConnectionWork.Disconnect();
    // The last events reach the day's file before the process ends.
    while (EventFIFO().GetCount() > 0)
        TimerGetLogTimer();
}
