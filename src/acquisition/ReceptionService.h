#pragma once
#include "acquisition/Acquisition.h"
#include "acquisition/Emulator.h"
#include "acquisition/Setpoint.h"
#include "config/Config.h"
#include "db/Journal.h"
#include "db/SqlConnection.h"
#include "db/SqlWork.h"
#include "db/StateRecords.h"
#include "eventlog/Eventlog.h"
#include "eventlog/LogRetention.h"
#include "fieldbus/BusThreads.h"
#include "platform/Clock.h"
#include "signals/LoadSignals.h"
#include "signals/SignalModel.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>

// The service: owns every run-time member of the reception service and its
// timers. Lives on the thread that runs the Qt event loop (the GUI thread in
// both modes); worker threads reach it through Instance().
class TReceptionService : public QObject {
    Q_OBJECT
public:
    explicit TReceptionService(QObject* parent = nullptr);
    ~TReceptionService() override;

    static TReceptionService* Instance();

    // Database connections: the user connection serves start-up work and GUI
    // handlers, the work connection the SQL timers and the control thread.
    TSqlConnection SQLConnectionUser;
    TSqlConnection SQLConnectionWork;

    // Set once the window (or the headless shell) is up; the log drain waits for it.
    bool LogStarted = false;
    // Receives events that ask for the operator's attention (the error window).
    TEventAlertSink* AlertSink = nullptr;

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
    // Headless: the connection attempts of a load run from a timer, so the
    // event loop (and a stop signal) is served meanwhile; AutoStart is kept
    // when the server does not answer, the load is repeated until it does,
    // and the journal gets one load row per program start.
    bool Headless = false;
    // The window's load: the attempts run from a timer as well, so the window
    // repaints and answers meanwhile; everything else as the Part has it.
    bool ConnectWithoutBlocking = false;
    // Writes Config into the INI file, keeping every line it does not own.
    void SaveConfig();
    static constexpr int ConnectAttempts = 16;
    // The pause between connection attempts; tests shorten it.
    void (*SleepFunction)(std::uint32_t ms) = platform::Sleep;

    // --- Signal set, value frames and averagers ---
    TSignalModel Signals;
    // Receives the names after every load (the calibration page's choice list).
    TSignalNamesListener SignalNamesChanged;

    // --- Database persistence ---
    // The exit is confirmed: the SQL timers stop working.
    std::atomic<bool> CloseFlag{false};
    // The statement queue and SELECT requests served on SQLConnectionWork.
    TSqlWork SqlWork{SQLConnectionWork};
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
    // (tick 5) and start the acquisition when AutoStart is set (tick 9).
    void StartUp();
    void TimerUpdateTimer();
    // The end of the program on a system shutdown or a termination signal:
    // journal and event, CloseFlag, configuration saved, threads stopped and
    // awaited, the queued statements run, connections closed.
    void Shutdown(const std::string& journalText, const std::string& eventText);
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

Q_SIGNALS:
    // After every tick of TimerUpdate that did not find UpdateBusy set: the
    // start-up step it ran (0 when none), for the window's share of the step
    // and its display refresh.
    void Ticked(int startupStep);

private:
    void StartSqlTimers();
    void StartupStep(int tick);
    void LoadEnded();
    void ConnectUserConnection();
    bool ReadConfigFile();
    void ConnectInSteps(int attempt);
    void FinishLoad();
    bool SaveLogEnabled() const;

    bool LoadJournaled = false;
};
