#pragma once
#include "acquisition/Acquisition.h"
#include "acquisition/Emulator.h"
#include "acquisition/ServiceControl.h"
#include "acquisition/Setpoint.h"
#include "config/Config.h"
#include "db/Journal.h"
#include "db/SqlConnection.h"
#include "db/Spool.h"
#include "db/SqlWork.h"
#include "db/StateRecords.h"
#include "eventlog/Eventlog.h"
#include "eventlog/LogRetention.h"
#include "fieldbus/BusThreads.h"
#include "platform/Clock.h"
#include "db/LoadSignals.h"
#include "signals/SignalModel.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// How the program runs the service, fixed at its construction.
struct TServiceOptions {
    // No window: the load is repeated until the server answers, since nobody
    // is there to press "Старт", and the journal gets one load row per start.
    bool Headless = false;
    // The load's connection attempts run from a timer, so the event loop (the
    // window, a stop signal) is served meanwhile.
    bool ConnectWithoutBlocking = false;
    // The window (or the headless shell) is up: the log drain may write.
    bool LogStarted = false;
    // Receives events that ask for the operator's attention (the error window).
    TEventAlertSink* AlertSink = nullptr;
};

// The service: owns every run-time member of the reception service, its
// timers and its life cycle. Lives on the thread that runs the Qt event loop
// (the GUI thread in both modes). The window and the shell use its commands
// (TServiceControl); the members below serve the service's own parts and
// their tests.
class TReceptionService : public TServiceControl {
    Q_OBJECT
public:
    explicit TReceptionService(const TServiceOptions& options = {}, QObject* parent = nullptr);
    ~TReceptionService() override;

    // --- Commands ---
    TServiceState State() const override;
    TServiceSnapshot Snapshot(TPuFrame puFrame) const override;
    void Start() override;
    void Stop() override;
    void ApplyCalibration() override;
    void Exit(TExitReason reason) override;
    const TConfig& Settings() const override { return Config; }
    bool SettingsLoaded() const override;
    bool TakeSettings(const std::function<bool(TConfig&)>& fill) override;
    bool SaveSettings() override;
    std::string SetSetpoint(const std::string& text) override;
    bool LastSetpoint(std::string& timeText, std::string& valueText) override;
    TEmulator& EmulatorSwitches() override { return Emulator; }
    TValueGridRows EmulatorRows(TDateTime& moment) const override;
    TSqlConnection& UserConnection() override { return SQLConnectionUser; }

    const TServiceOptions Options;

    // Database connections: the user connection serves start-up work and GUI
    // handlers, the work connection the SQL timers and the control thread.
    TSqlConnection SQLConnectionUser;
    TSqlConnection SQLConnectionWork;

    // Timers of the GUI thread.
    QTimer TimerGetLog;

    void TimerGetLogTimer();
    // Old daily log files go at the first drain and at each change of day,
    // by LogKeepDays as the file says it then.
    TLogRetention LogRetention{[this] { return TConfig::ReadLogKeepDays(TIniFile(IniFileName)); }};

    // --- Configuration file ---
    TConfig Config;
    // vireya.INI in the home folder.
    std::filesystem::path IniFileName;
    // Reads the INI file into Config, then connects SQLConnectionUser with the
    // server, login and password read (ConnectAttempts tries one second apart).
    void LoadConfig();
    // The file's keys into Config and the connections' parameters; false
    // (told once) when the file cannot be read or its password not decoded.
    bool ReadConfigFile();
    // Writes Config into the INI file, keeping every line it does not own;
    // nothing before the file has been read.
    void SaveConfig();
    static constexpr int ConnectAttempts = 16;
    // The pause between connection attempts; tests shorten it.
    void (*SleepFunction)(std::uint32_t ms) = platform::Sleep;

    // --- Signal set, value frames and averagers ---
    TSignalModel Signals;
    // Loads the set on the user connection and tells its names; only while
    // no worker thread runs.
    void ReloadSignals();

    // --- Database persistence ---
    // The exit is confirmed: the SQL timers stop working.
    std::atomic<bool> CloseFlag{false};
    // Minute and journal rows that could not reach the server: spool.db in
    // the home folder, replayed by the work timer.
    TSpool Spool;
    // The statement queue and SELECT requests served on SQLConnectionWork.
    TSqlWork SqlWork{SQLConnectionWork, &Spool};
    TJournal Journal{SqlWork};
    TStateRecords StateRecords{SqlWork};
    QTimer TimerMySQL_work;
    QTimer TimerMySQL_select;
    void TimerMySQL_workTimer();
    void TimerMySQL_selectTimer();
    bool QueueSQL(const std::string& statement) { return SqlWork.QueueSQL(statement); }
    // Control thread only.
    bool SelectValue(const std::string& statement, TSqlValue& value)
    {
        return SqlWork.SelectValue(statement, value);
    }
    bool WriteJournal(const std::string& text, const std::string& kind)
    {
        return Journal.WriteJournal(text, kind);
    }
    // Control thread, once per cycle.
    bool UpdateStateRecord() { return StateRecords.UpdateStateRecord(Signals); }
    bool Update_PAF_record() { return StateRecords.Update_PAF_record(Signals); }
    // Control thread, at its start: MIN_PLS into Signals.MinPLS.
    bool LoadSetupConstants();

    // --- Acquisition: bus threads, setpoint, emulator, control thread ---
    TBusState Bus;
    TBusThreads BusThreads{Bus, Signals};
    TSetpointTask Setpoint{SqlWork, Journal, Signals, Bus, Config.MaxWriteCount};
    TEmulator Emulator{Bus, Signals, Journal};
    TAcquisition Acquisition{*this};

    // --- Start-up sequence and shutdown ---
    QTimer TimerUpdate;
    int StartupTick = 0;
    bool UpdateBusy = false;
    // Starts the 250 ms timer whose first ten ticks load the configuration
    // (tick 5) and start the acquisition when AutoStart is set (tick 9), and
    // opens the spool an earlier run left.
    void StartUp() override;
    // Headless, from the 250 ms timer: an acquisition that the unreachable
    // server ended is started again, as at boot, once the server answers.
    void RestartAcquisitionAfterServerLoss();
    void TimerUpdateTimer();
    // Waits (bounded) until the control and bus threads have ended; false when
    // one still runs.
    bool WaitForThreads(std::uint32_t timeoutMs);
    // A stop ends each thread within one exchange; a thread still running
    // after this is stuck (a device time-out file with huge waits, a hung
    // server).
    static constexpr std::uint32_t ThreadExitTimeoutMs = 5000;
    // Stops the threads and waits for them. This object must never be freed
    // under a running thread: when one still runs after ThreadExitTimeoutMs,
    // the process ends here with `status`, the journal's end row written and
    // the queue flushed.
    void EndThreadsOrProcess(int status);
    // Writes the events still in the ring into the day's file.
    void DrainLog();

private:
    void StartSqlTimers();
    void StartupStep(int tick);
    void LoadEnded();
    void ConnectUserConnection();
    void ConnectInSteps(int attempt);
    void FinishLoad();
    bool SaveLogEnabled() const;
    void ReportLoadError(const std::string& text);
    void ReportUnreadableKeys();
    void Shutdown(const std::string& journalText, const std::string& eventText);
    void ApplyWhenStopped(std::uint32_t started);
    void EndApply(const std::string& error);

    bool LoadJournaled = false;
    // The configuration file was read: only then may it be written.
    bool ConfigRead = false;
    // A load has ended at least once; step 7 has shown its settings.
    bool LoadEndedOnce = false;
    bool SettingsShown = false;
    // "Старт" during the load, carried out when it ends.
    bool StartAfterLoad = false;
    bool ApplyRunning = false;
    bool Ended = false;
    // Why the last connection attempt of the load failed.
    std::string LastConnectFailure;
    std::string LastLoadError;
    std::set<std::string> ReportedKeys;
    int RestartTicks = 0;
};
