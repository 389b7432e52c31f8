#include "acquisition/ReceptionService.h"

#include "acquisition/ServiceParts.h"
#include "platform/Clock.h"
#include "platform/ServiceNotify.h"

#include <unistd.h>

namespace {

// Ticks of TimerUpdate between two tries of a restart after a server loss.
constexpr int RestartTryTicks = 4;
// Before a reload, one second of stop, then at most this long for a cycle
// that waits on a slow server.
constexpr std::uint32_t ApplyStopPauseMs = 1000;
constexpr std::uint32_t ApplyThreadEndMs = 10000;
constexpr int ApplyPollMs = 50;
constexpr int TimerMs = 250;
// The tick that loads the file and the one whose settings the window shows;
// the sequence ends with the automatic start at the last tick.
constexpr int LoadTick = 5;
constexpr int SettingsTick = 7;
constexpr int AutoStartTick = TLifeCycle::LastStartupStep;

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
    , OwnParts(std::make_unique<TServiceParts>())
    , Parts(*OwnParts)
    , Options(options)
    , LogRetention([this] { return TConfig::ReadLogKeepDays(TIniFile(Parts.Loader.IniFileName)); })
{
    Wire();
}

TReceptionService::TReceptionService(TServiceParts& parts, const TServiceOptions& options, QObject* parent)
    : TServiceControl(parent)
    , Parts(parts)
    , Options(options)
    , LogRetention([this] { return TConfig::ReadLogKeepDays(TIniFile(Parts.Loader.IniFileName)); })
{
    Wire();
}

TReceptionService::~TReceptionService()
{
    EndThreadsOrProcess(1);
    Parts.Loader.Cancel();
    Parts.Loader.OnNamesChanged(nullptr);
    Parts.Loader.OnThreadsRunning(nullptr);
    Parts.Loader.OnFirstAttemptFailed(nullptr);
}

void TReceptionService::Wire()
{
    Parts.Loader.OnNamesChanged([this](const std::vector<std::string>& names) { Q_EMIT SignalNamesChanged(names); });
    Parts.Loader.OnThreadsRunning([this] { return Parts.Acquisition.ThreadsRunning(); });
    Parts.Loader.OnFirstAttemptFailed([this] { StartFromRecentCopy(); });
    TimerGetLog.setInterval(TimerMs);
    connect(&TimerGetLog, &QTimer::timeout, this, &TReceptionService::TimerGetLogTimer);
    if (Options.DrainByTimer)
        TimerGetLog.start();
    TimerUpdate.setInterval(TimerMs);
    connect(&TimerUpdate, &QTimer::timeout, this, &TReceptionService::TimerUpdateTimer);
}

void TReceptionService::TimerGetLogTimer()
{
    if (!Options.LogStarted)
        return;
    LogRetention.Tick(Now());
    ::TimerGetLogTimer(EventFIFO(), Parts.Config.SaveLogFlag, Options.AlertSink);
}

void TReceptionService::DrainLog()
{
    DrainEventLog(EventFIFO(), Parts.Config.SaveLogFlag, Options.AlertSink);
}

// --- Start-up sequence ---

void TReceptionService::StartUp()
{
    Parts.Storage.OpenSpool();
    TimerUpdate.start();
}

void TReceptionService::TimerUpdateTimer()
{
    // While acquisition runs, the control loop tells the manager it is alive;
    // one that should run and does not (a thread that failed) is left to the
    // manager's watchdog. A load round waiting for its server is alive too.
    if (!Parts.Acquisition.ControlRunFlag.load() && !Parts.Acquisition.IsWanted())
        platform::NotifyWatchdog();
    if (!RoundRunning) {
        if (const int step = Parts.Life.NextStartupStep())
            StartupStep(step);
        RestartAcquisitionAfterServerLoss();
    }
    // A round tells its end by Loaded; the acquisition on the local copy's
    // set runs beside the rounds, starts and is shown meanwhile.
    if (!RoundRunning || Parts.Loader.FromCopy()) {
        StartRemembered();
        Q_EMIT Ticked();
    }
}

void TReceptionService::StartupStep(int tick)
{
    if (tick == LoadTick) {
        BeginRound();
    } else if (tick == SettingsTick) {
        // While the plant is read from the local copy the rounds go on; the
        // page keeps what the operator may be editing meanwhile.
        if (!Parts.Loader.FromCopy() || !Parts.Life.WereSettingsShown()) {
            Parts.Life.SettingsShown();
            Q_EMIT SettingsShown();
        }
        // A load that did not reach the server is tried again from tick 5,
        // once the page shows what the file said.
        if (RetryDue)
            Parts.Life.RepeatFrom(LoadTick - 1);
    } else if (tick == AutoStartTick && Parts.Config.AutoStart) {
        StartAsAsked("->> Автозапуск контроля аппаратуры <<--");
    }
}

void TReceptionService::BeginRound()
{
    RoundRunning = true;
    // The acquisition on the copy's set is not held up by the round.
    if (!Parts.Loader.FromCopy())
        Parts.Life.LoadBegun();
    if (!Parts.Loader.ReadConfigFile()) {
        RoundEnded(false);
        return;
    }
    Q_EMIT FileRead();
    // A round without a server clears the setting in the window's run.
    AutoStartAsked = Parts.Config.AutoStart;
    Parts.Loader.Load(Options.Headless, [this](bool connected) { RoundEnded(connected); });
}

// A round that did not reach the server is repeated when the file asks for
// an automatic start, and always headless, since nobody is there to press
// "Старт". Until a round ends for good the service stays loading, so a start
// is remembered, not carried out over a signal set the next round replaces.
void TReceptionService::RoundEnded(bool connected)
{
    RoundRunning = false;
    if (Parts.Loader.FromCopy()) {
        RetryDue = !connected;
        RoundBesideCopyEnded(connected);
        return;
    }
    RetryDue = !connected && (Parts.Config.AutoStart || Options.Headless);
    Parts.Signals.ResetAverages(Parts.Config.AverageLen);
    platform::NotifyReady();
    // The window's run without a usable copy does not wait for the server:
    // the operator starts it, and no waiting is told.
    if (!connected && AutoStartAsked && StartFromCopy(RetryDue))
        RetryDue = true;
    else if (!RetryDue)
        Parts.Life.LoadEnded();
    Q_EMIT Loaded();
}

// No server after a whole round: the plant is read with the layout of the
// last load, its rows kept in the spool, while the rounds go on. The window's
// run keeps its automatic start then, as the headless run does, since the
// plant is read.
bool TReceptionService::StartFromCopy(bool tellRefusal)
{
    if (!Parts.Loader.LoadFromCopy(tellRefusal))
        return false;
    Parts.Signals.ResetAverages(Parts.Config.AverageLen);
    Parts.Config.AutoStart = true;
    Parts.Life.LoadEnded();
    Parts.Life.RememberStart();
    return true;
}

// A copy of the last day is good enough to start with as soon as the
// server has refused once or let an attempt run out of time: the round goes
// on beside the acquisition.
void TReceptionService::StartFromRecentCopy()
{
    if (AutoStartAsked && !Parts.Loader.FromCopy() && Parts.Loader.CopyIsRecent())
        StartFromCopy(false);
}

// The server is back: a set that differs from the copy's is applied as a
// calibration change is; the same set lets the acquisition simply go on.
void TReceptionService::RoundBesideCopyEnded(bool connected)
{
    if (connected) {
        // The acquisition already runs, or the apply starts it again: the
        // sequence's automatic start must not start it under the reload.
        Parts.Life.MarkLoaded();
        if (Parts.Loader.ServerDiffersFromCopy())
            ApplyCalibration();
    }
    Q_EMIT Loaded();
}

void TReceptionService::CarryStart(const char* event)
{
    AddEvent(TEventLevel::Info, event);
    const TOutcome started = Parts.Acquisition.StartAcquisition(!Parts.Loader.FromCopy());
    if (!started)
        AddEvent(TEventLevel::Error, "Прием не запущен: " + started.Reason());
    LastStart = started;
}

// A start remembered while loading or stopping, once loaded and stopped.
void TReceptionService::StartRemembered()
{
    if (State() == TServiceState::Ready && Parts.Life.TakeRememberedStart())
        CarryStart("Запускаем поток приема...");
}

void TReceptionService::RestartAcquisitionAfterServerLoss()
{
    if (!Options.Headless || !Parts.Acquisition.EndedByServerLoss() || ++RestartTicks < RestartTryTicks)
        return;
    RestartTicks = 0;
    // The start's probe opens the lost user connection again once the server answers.
    if (Parts.Acquisition.StartAcquisition())
        AddEvent(TEventLevel::Notice, "->> Автозапуск контроля аппаратуры <<--");
}

// --- Threads and shutdown ---

bool TReceptionService::WaitForThreads(std::uint32_t timeoutMs)
{
    const std::uint32_t start = platform::TickCount();
    while (Parts.Acquisition.ThreadsRunning()) {
        if (platform::TickCount() - start >= timeoutMs)
            return false;
        // The control thread may be waiting for a SELECT that only this thread
        // serves; answer it so that the cycle in progress can end.
        Parts.Storage.ServeSelects();
        platform::Sleep(20);
    }
    return true;
}

void TReceptionService::EndThreadsOrProcess(int status)
{
    Parts.Bus.StopFlag = true;
    if (WaitForThreads(ThreadExitTimeoutMs))
        return;
    AddEvent(TEventLevel::Error, "Потоки приема не завершились за " + std::to_string(ThreadExitTimeoutMs / 1000) +
                                     " с, программа завершается без них.");
    Parts.Acquisition.WriteEndRowOnce();
    Parts.Storage.SqlWork.FlushQueue();
    DrainLog();
    _exit(status);
}

void TReceptionService::Shutdown(const std::string& journalText, const std::string& eventText)
{
    platform::NotifyStopping();
    Parts.Loader.Cancel();
    // A row that cannot be kept is told by the journal itself.
    Parts.Storage.Journal.WriteJournal(journalText, "");
    AddEvent(TEventLevel::Info, eventText);
    Parts.Storage.SetClosing(true);
    if (Parts.Loader.FileRead())
        Parts.Loader.SaveConfig();
    EndThreadsOrProcess(0);
    Parts.Storage.Close();
    // The last events reach the day's file before the process ends.
    DrainLog();
}

// --- Commands ---

TServiceState TReceptionService::State() const
{
    return Parts.Life.State(Parts.Acquisition.ThreadsRunning(), Parts.Acquisition.StopAsked());
}

TServiceSnapshot TReceptionService::Snapshot(TPuFrame puFrame) const
{
    TServiceSnapshot s = TakeSnapshot(Parts, puFrame);
    s.State = State();
    s.StartFailure = LastStart.Reason();
    s.CopyNote = Parts.Loader.CopyNote();
    return s;
}

TServiceSnapshot TReceptionService::MetricsSnapshot() const
{
    TServiceSnapshot s = TakeMetricsSnapshot(Parts);
    s.State = State();
    return s;
}

TOutcome TReceptionService::Start()
{
    AddEvent(TEventLevel::Info, "Прием запускается по команде оператора.");
    return StartAsAsked("Запускаем поток приема...");
}

// The operator's start and the automatic one, through the state table.
TOutcome TReceptionService::StartAsAsked(const char* event)
{
    const TServiceState state = State();
    switch (TLifeCycle::Dispatch(TCommand::Start, state)) {
    case TAction::Carry:
        CarryStart(event);
        return LastStart;
    case TAction::Remember:
        Parts.Life.RememberStart();
        return TOutcome::Success();
    case TAction::Refuse:
        return TOutcome::Failure(TLifeCycle::Refusal(TCommand::Start, state));
    default:
        return TOutcome::Success();
    }
}

TOutcome TReceptionService::Stop()
{
    AddEvent(TEventLevel::Info, "Прием прекращается по команде оператора.");
    const TServiceState state = State();
    switch (TLifeCycle::Dispatch(TCommand::Stop, state)) {
    case TAction::Carry:
        Parts.Life.ForgetStart();
        Parts.Acquisition.RequestStop();
        return TOutcome::Success();
    case TAction::Refuse:
        return TOutcome::Failure(TLifeCycle::Refusal(TCommand::Stop, state));
    default:
        Parts.Life.ForgetStart();
        return TOutcome::Success();
    }
}

void TReceptionService::ApplyCalibration()
{
    if (ApplyRunning)
        return;
    const TServiceState state = State();
    if (TLifeCycle::Dispatch(TCommand::ApplyCalibration, state) != TAction::Carry) {
        Q_EMIT CalibrationApplied(TOutcome::Failure(TLifeCycle::Refusal(TCommand::ApplyCalibration, state)));
        return;
    }
    ApplyRunning = true;
    Parts.Storage.Journal.WriteJournal("!!! Изменены калибровки !!!", TJournal::ServiceKind);
    AddEvent(TEventLevel::Info, "=== В калибровочные таблицы внесены изменения. ===");
    AddEvent(TEventLevel::Info, "Поток контроля останавливается для применения настроек");
    Parts.Life.ForgetStart();
    Parts.Acquisition.RequestStop();
    const std::uint32_t started = platform::TickCount();
    QTimer::singleShot(ApplyStopPauseMs, this, [this, started] { ApplyWhenStopped(started); });
}

// The set the threads read is replaced only once all three have ended; the
// event loop meanwhile repaints and serves the SELECTs a stopping cycle waits for.
void TReceptionService::ApplyWhenStopped(std::uint32_t started)
{
    if (Parts.Life.IsEnded())
        return;
    if (Parts.Acquisition.ThreadsRunning()) {
        if (platform::TickCount() - started < ApplyStopPauseMs + ApplyThreadEndMs) {
            QTimer::singleShot(ApplyPollMs, this, [this, started] { ApplyWhenStopped(started); });
            return;
        }
        AddEvent(TEventLevel::Error, "Поток приема не остановился: калибровки не загружены.");
        EndApply(TOutcome::Failure("Поток приема не остановился, новые калибровки не загружены.\n"
                                   "Повторите \"Применить\" позже."));
        return;
    }
    AddEvent(TEventLevel::Info, "Загружаем новые калибровки...");
    if (const TOutcome loaded = Parts.Loader.ReloadSignals(); !loaded) {
        AddEvent(TEventLevel::Error, "Калибровки не загружены: " + loaded.Reason());
        EndApply(TOutcome::Failure("Калибровки не загружены, прием не запущен:\n" + loaded.Reason()));
        return;
    }
    CarryStart("Запускаем поток приема...");
    EndApply(LastStart.Ok() ? LastStart
                            : TOutcome::Failure("Калибровки загружены, но прием не запущен:\n" + LastStart.Reason()));
}

void TReceptionService::EndApply(const TOutcome& outcome)
{
    ApplyRunning = false;
    Q_EMIT CalibrationApplied(outcome);
}

void TReceptionService::Exit(TExitReason reason)
{
    if (TLifeCycle::Dispatch(TCommand::Exit, State()) != TAction::Carry)
        return;
    const TExitTexts texts = ExitTexts(reason);
    Shutdown(texts.Journal, texts.Event);
    Parts.Life.Ended();
}

const TConfig& TReceptionService::Settings() const
{
    return Parts.Config;
}

// The settings page holds the file's values only once it has shown them.
bool TReceptionService::SettingsLoaded() const
{
    return Parts.Life.WereSettingsShown() && !RoundRunning && !Parts.Life.IsEnded();
}

TOutcome TReceptionService::SettingsRefusal() const
{
    const TServiceState state = State();
    if (TLifeCycle::Dispatch(TCommand::Settings, state) == TAction::Refuse || !SettingsLoaded())
        return TOutcome::Failure(TLifeCycle::Refusal(TCommand::Settings, state));
    return TOutcome::Success();
}

TOutcome TReceptionService::TakeSettings(const std::function<bool(TConfig&)>& fill)
{
    if (TOutcome refused = SettingsRefusal(); !refused)
        return refused;
    if (!fill(Parts.Config))
        return TOutcome::Failure("Правильно вводите числа.");
    return TOutcome::Success();
}

TOutcome TReceptionService::SaveSettings()
{
    if (TOutcome refused = SettingsRefusal(); !refused)
        return refused;
    return Parts.Loader.SaveConfig();
}

TOutcome TReceptionService::SetSetpoint(const std::string& text)
{
    try {
        const std::string refusal = Parts.Setpoint.SetNewSetpoint(Parts.Storage.SQLConnectionUser, text);
        return refusal.empty() ? TOutcome::Success() : TOutcome::Failure(refusal);
    } catch (const ESqlError& e) {
        return TOutcome::Failure(std::string("Задание не записано: ") + e.what());
    }
}

bool TReceptionService::LastSetpoint(std::string& timeText, std::string& valueText)
{
    TSetpointTask::TView view;
    if (!Parts.Setpoint.ShowSetpoint(view))
        return false;
    timeText = view.TimeText;
    valueText = view.ValueText;
    return true;
}

TEmulator& TReceptionService::EmulatorSwitches()
{
    return Parts.Emulator;
}

TValueGridRows TReceptionService::EmulatorRows(TDateTime& moment) const
{
    moment = Parts.Signals.EmulValues.GetMoment();
    return FillValueGrid(Parts.Signals.EmulValues, Parts.Signals);
}

TSqlConnection& TReceptionService::UserConnection()
{
    return Parts.Storage.SQLConnectionUser;
}
