#include "acquisition/ReceptionService.h"

#include "acquisition/ConnectionKeys.h"
#include "config/Cp1251.h"
#include "db/SchemaUpgrade.h"
#include "db/SetupConst.h"
#include "platform/Beep.h"
#include "platform/HomeDir.h"
#include "platform/ServiceNotify.h"

#include <unistd.h>

#include <atomic>

namespace {

constexpr std::uint32_t ConnectPauseMs = 1000;
// No statement of the work connection holds the event loop longer than
// this; one that does counts as a lost connection, and its row is kept.
constexpr unsigned WorkIoTimeoutS = 3;
// A reconnection to a server that does not even refuse ends this soon, so
// that the cycles (and their rows) go on meanwhile.
constexpr unsigned WorkConnectTimeoutS = 5;
// Ticks of TimerUpdate between two tries of a restart after a server loss.
constexpr int RestartTryTicks = 4;
// Before a reload, the Part's one second of stop, then at most this long for
// a cycle that waits on a slow server.
constexpr std::uint32_t ApplyStopPauseMs = 1000;
constexpr std::uint32_t ApplyThreadEndMs = 10000;
constexpr int ApplyPollMs = 50;

struct TExitTexts {
    const char* Journal;
    const char* Event;
};

TExitTexts ExitTexts(TExitReason reason)
{
    if (reason == TExitReason::Operator)
        return {"*** Завершение работы по команде оператора ***",
                "*** Завершение работы по команде оператора ***"};
    return {"...Завершение работы перед выгрузкой Windows...",
            "--> Завершение работы перед выгрузкой Windows <---"};
}

}  // namespace

TReceptionService::TReceptionService(const TServiceOptions& options, QObject* parent)
    : TServiceControl(parent)
    , Options(options)
    , IniFileName(IniFilePath())
    , Spool(platform::HomeDir() / "spool.db")
{
    SQLConnectionWork.SetTimeouts(WorkConnectTimeoutS, WorkIoTimeoutS);
    TimerGetLog.setInterval(250);
    connect(&TimerGetLog, &QTimer::timeout, this, &TReceptionService::TimerGetLogTimer);
    TimerGetLog.start();
    StartSqlTimers();
}

TReceptionService::~TReceptionService()
{
    EndThreadsOrProcess(1);
}

void TReceptionService::TimerGetLogTimer()
{
    if (!Options.LogStarted)
        return;
    LogRetention.Tick(Now());
    ::TimerGetLogTimer(EventFIFO(), SaveLogEnabled(), Options.AlertSink);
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
        if (ini.Failed())
            throw EIniFileError("файл " + IniFileName.string() +
                                " не читается (нет доступа или это не обычный файл)");
        try {
            Config.ReadKeys(ini);
        } catch (const EConvertError&) {
            // Every other key was read; the password's line stays as it is.
            ConfigRead = true;
            ReportUnreadableKeys();
            throw;
        }
        ConfigRead = true;
        ReportUnreadableKeys();
        Spool.SetCapacity(Config.SpoolDays * TSpool::RowsPerDay);
        for (TSqlConnection* connection : {&SQLConnectionUser, &SQLConnectionWork})
            ConfigureConnection(*connection, Config);
        // After a server restart the window's commands and editors work again
        // as soon as the server is back.
        SQLConnectionUser.SetReopenWhenLost(true);
        return true;
    } catch (const EIniFileError& e) {
        ReportLoadError(std::string("Ошибка в LoadConfig: ") + e.what());
    } catch (...) {
        ReportLoadError("Ошибка в LoadConfig");
    }
    return false;
}

// A load that fails the same way again (every second while it is repeated)
// is told once.
void TReceptionService::ReportLoadError(const std::string& text)
{
    if (text == LastLoadError)
        return;
    LastLoadError = text;
    AddEvent(text, 0);
}

void TReceptionService::ReportUnreadableKeys()
{
    // The password's own failure is the load's error.
    for (const auto& [key, value] : Config.Unreadable)
        if (key != "MySQL/Password" && ReportedKeys.insert(key).second)
            AddEvent("Значение " + key + " в файле настроек не читается: строка сохраняется как есть.", 0);
    for (const std::string& reason : Config.Refused)
        if (ReportedKeys.insert(reason).second)
            AddEvent(reason, 0);
}

void TReceptionService::FinishLoad()
{
    try {
        if (!SQLConnectionUser.Connected() && !Options.Headless)
            Config.AutoStart = false;
        if (SQLConnectionUser.Connected()) {
            AddEvent("Подключение к MySQL произведено успешно.", 0);
            UpgradeDatabase(SQLConnectionUser);
            ReloadSignals();
        } else {
            AddEvent("Не могу подключиться к MySQL cерверу.", 0);
            // The server's or the connector's own words: a refused TLS link
            // or login must be plain from the log.
            if (!LastConnectFailure.empty())
                AddEvent("Ответ при подключении: " + LastConnectFailure, 0);
        }
        LastLoadError.clear();
        if (!(Options.Headless && LoadJournaled))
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
    if (Ended)
        return;
    try {
        SQLConnectionUser.Connect();
    } catch (const std::exception& e) {
        LastConnectFailure = e.what();
        platform::Beep();
    }
    const bool last = SQLConnectionUser.Connected() || attempt + 1 >= ConnectAttempts;
    const std::uint32_t pause = SQLConnectionUser.Connected() ? ConnectPauseMs : 2 * ConnectPauseMs;
    if (last)
        QTimer::singleShot(pause, this, [this] {
            if (Ended)
                return;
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
    if (!ConfigRead)
        return;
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
    SqlWork.OpenSpool();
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
    RestartAcquisitionAfterServerLoss();
    // While acquisition runs, the control loop tells the manager it is alive;
    // one that should run and does not is left to the manager's watchdog.
    if (!Acquisition.ControlRunFlag.load() && !Acquisition.IsWanted())
        platform::NotifyWatchdog();
    Q_EMIT Ticked(step);
}

void TReceptionService::RestartAcquisitionAfterServerLoss()
{
    if (!Options.Headless || !Acquisition.EndedByServerLoss() || ++RestartTicks < RestartTryTicks)
        return;
    RestartTicks = 0;
    // The start's probe opens the lost user connection again once the server answers.
    if (Acquisition.StartAcquisition())
        AddEvent("->> Автозапуск контроля аппаратуры <<--", 0);
}

void TReceptionService::StartupStep(int tick)
{
    switch (tick) {
    case 5:
        UpdateBusy = true;
        if (!Options.Headless && !Options.ConnectWithoutBlocking) {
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
        SettingsShown = true;
        if (!SQLConnectionUser.Connected() && (Config.AutoStart || Options.Headless))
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
    LoadEndedOnce = true;
    Signals.ResetAverages(Config.AverageLen);
    platform::NotifyReady();
    if (StartAfterLoad) {
        StartAfterLoad = false;
        Acquisition.StartAcquisition();
    }
}

void TReceptionService::ReloadSignals()
{
    LoadSignals(SQLConnectionUser, Signals, [this](const std::vector<std::string>& names) {
        Q_EMIT SignalNamesChanged(names);
    });
}

bool TReceptionService::WaitForThreads(std::uint32_t timeoutMs)
{
    const std::uint32_t start = platform::TickCount();
    while (Acquisition.ThreadsRunning()) {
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
    DrainEventLog(EventFIFO(), SaveLogEnabled(), Options.AlertSink);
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

// --- Commands ---

TServiceState TReceptionService::State() const
{
    if (Ended)
        return TServiceState::Ended;
    if (UpdateBusy)
        return TServiceState::Loading;
    if (!LoadEndedOnce)
        return TServiceState::NotLoaded;
    if (!Acquisition.ThreadsRunning())
        return TServiceState::Ready;
    return Bus.StopFlag.load() ? TServiceState::Stopping : TServiceState::Running;
}

TServiceSnapshot TReceptionService::Snapshot(TPuFrame puFrame) const
{
    TServiceSnapshot s = TakeSnapshot(*this, puFrame);
    s.State = State();
    return s;
}

void TReceptionService::Start()
{
    AddEvent("Прием запускается по команде оператора.", 0);
    AddEvent("Запускаем поток приема...", 0);
    switch (State()) {
    case TServiceState::NotLoaded:
    case TServiceState::Loading:
        StartAfterLoad = true;
        break;
    case TServiceState::Ended:
        break;
    default:
        Acquisition.StartAcquisition();
    }
}

void TReceptionService::Stop()
{
    AddEvent("Прием прекращается по команде оператора.", 0);
    StartAfterLoad = false;
    Acquisition.RequestStop();
}

void TReceptionService::ApplyCalibration()
{
    if (ApplyRunning)
        return;
    if (!LoadEndedOnce || UpdateBusy || Ended) {
        Q_EMIT CalibrationApplied("Программа еще загружается, калибровки не применены.");
        return;
    }
    ApplyRunning = true;
    WriteJournal("!!! Изменены калибровки !!!", TJournal::ServiceKind);
    AddEvent("=== В калибровочные таблицы внесены изменения. ===", 0);
    AddEvent("Поток контроля останавливается для применения настроек", 0);
    Acquisition.RequestStop();
    const std::uint32_t started = platform::TickCount();
    QTimer::singleShot(ApplyStopPauseMs, this, [this, started] { ApplyWhenStopped(started); });
}

// The set the threads read is replaced only once all three have ended; the
// event loop meanwhile repaints and serves the SELECTs a stopping cycle waits for.
void TReceptionService::ApplyWhenStopped(std::uint32_t started)
{
    if (Ended)
        return;
    if (Acquisition.ThreadsRunning()) {
        if (platform::TickCount() - started < ApplyStopPauseMs + ApplyThreadEndMs) {
            QTimer::singleShot(ApplyPollMs, this, [this, started] { ApplyWhenStopped(started); });
            return;
        }
        AddEvent("Поток приема не остановился: калибровки не загружены.", 0);
        EndApply("Поток приема не остановился, новые калибровки не загружены.\n"
                 "Повторите \"Применить\" позже.");
        return;
    }
    AddEvent("Загружаем новые калибровки...", 0);
    try {
        ReloadSignals();
    } catch (const std::exception& e) {
        AddEvent(std::string("Калибровки не загружены: ") + e.what(), 0);
        EndApply(std::string("Калибровки не загружены, прием не запущен:\n") + e.what());
        return;
    }
    AddEvent("Запускаем поток приема...", 0);
    Acquisition.StartAcquisition();
    EndApply("");
}

void TReceptionService::EndApply(const std::string& error)
{
    ApplyRunning = false;
    Q_EMIT CalibrationApplied(error);
}

void TReceptionService::Exit(TExitReason reason)
{
    if (Ended)
        return;
    const TExitTexts texts = ExitTexts(reason);
    Shutdown(texts.Journal, texts.Event);
    Ended = true;
}

bool TReceptionService::SettingsLoaded() const
{
    return LoadEndedOnce && SettingsShown && !UpdateBusy && !Ended;
}

bool TReceptionService::TakeSettings(const std::function<bool(TConfig&)>& fill)
{
    if (!SettingsLoaded())
        return false;
    return fill(Config);
}

bool TReceptionService::SaveSettings()
{
    if (!SettingsLoaded())
        return false;
    SaveConfig();
    return true;
}

std::string TReceptionService::SetSetpoint(const std::string& text)
{
    try {
        return Setpoint.SetNewSetpoint(SQLConnectionUser, text);
    } catch (const ESqlError& e) {
        return std::string("Задание не записано: ") + e.what();
    }
}

bool TReceptionService::LastSetpoint(std::string& timeText, std::string& valueText)
{
    TSetpointTask::TView view;
    if (!Setpoint.ShowSetpoint(view))
        return false;
    timeText = view.TimeText;
    valueText = view.ValueText;
    return true;
}

TValueGridRows TReceptionService::EmulatorRows(TDateTime& moment) const
{
    moment = Signals.EmulValues.GetMoment();
    return FillValueGrid(Signals.EmulValues, Signals);
}
