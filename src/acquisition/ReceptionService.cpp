#include "acquisition/ReceptionService.h"

#include "db/SchemaUpgrade.h"
#include "db/SetupConst.h"
#include "platform/Beep.h"

#include <atomic>

namespace {
std::atomic<TReceptionService*> instance{nullptr};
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
