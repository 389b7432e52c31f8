#pragma once
#include "acquisition/ServiceControl.h"
#include "eventlog/Eventlog.h"
#include "eventlog/LogRetention.h"

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

struct TServiceParts;

// How the program runs the service, fixed at its construction.
struct TServiceOptions {
    // No window: the load is repeated until the server answers, since nobody
    // is there to press "Старт", and the journal gets one load row per start.
    bool Headless = false;
    // The window (or the headless shell) is up: the log drain may write.
    bool LogStarted = false;
    // Receives events that ask for the operator's attention (the error window).
    TEventAlertSink* AlertSink = nullptr;
    // The service's own timer drains the event log; tests that read the
    // ring drain it themselves.
    bool DrainByTimer = true;
};

// The service: runs the start-up sequence, the life cycle and the commands
// over its parts (storage, loader, acquisition, setpoint, emulator). Lives on
// the thread that runs the Qt event loop (the GUI thread in both modes). The
// window and the shell use its commands (TServiceControl) only.
class TReceptionService : public TServiceControl {
    Q_OBJECT
public:
    // Builds and owns its parts.
    explicit TReceptionService(const TServiceOptions& options = {}, QObject* parent = nullptr);
    // Works on parts built by the caller, who keeps them beyond the service.
    TReceptionService(TServiceParts& parts, const TServiceOptions& options, QObject* parent = nullptr);
    ~TReceptionService() override;

    TServiceState State() const override;
    TServiceSnapshot Snapshot(TPuFrame puFrame) const override;
    TServiceSnapshot MetricsSnapshot() const override;
    void StartUp() override;
    TOutcome Start() override;
    TOutcome Stop() override;
    void ApplyCalibration() override;
    void Exit(TExitReason reason) override;
    const TConfig& Settings() const override;
    bool SettingsLoaded() const override;
    TOutcome TakeSettings(const std::function<bool(TConfig&)>& fill) override;
    TOutcome SaveSettings() override;
    TOutcome SetSetpoint(const std::string& text) override;
    bool LastSetpoint(std::string& timeText, std::string& valueText) override;
    TEmulator& EmulatorSwitches() override;
    TValueGridRows EmulatorRows(TDateTime& moment) const override;
    TSqlConnection& UserConnection() override;

    // A stop ends each thread within one exchange; a thread still running
    // after this is stuck (a device time-out file with huge waits, a hung
    // server).
    static constexpr std::uint32_t ThreadExitTimeoutMs = 5000;

    // One tick of the 250 ms update timer: the start-up sequence, a
    // remembered start, a restart after a server loss, the watchdog.
    void TimerUpdateTimer();
    // One tick of the log drain.
    void TimerGetLogTimer();
    // Waits (bounded) until the control and bus threads have ended; false when
    // one still runs.
    bool WaitForThreads(std::uint32_t timeoutMs);
    // Stops the threads and waits for them. The parts must never be freed
    // under a running thread: when one still runs after ThreadExitTimeoutMs,
    // the process ends here with `status`, the journal's end row written and
    // the queue flushed.
    void EndThreadsOrProcess(int status);

private:
    void Wire();
    void StartupStep(int tick);
    void BeginRound();
    void RoundEnded(bool connected);
    bool StartFromCopy(bool tellRefusal);
    void StartFromRecentCopy();
    void RoundBesideCopyEnded(bool connected);
    TOutcome StartAsAsked(const char* event);
    void CarryStart(const char* event);
    void StartRemembered();
    void RestartAcquisitionAfterServerLoss();
    void Shutdown(const std::string& journalText, const std::string& eventText);
    void ApplyWhenStopped(std::uint32_t started);
    void EndApply(const TOutcome& outcome);
    void DrainLog();
    TOutcome SettingsRefusal() const;

    std::unique_ptr<TServiceParts> OwnParts;
    TServiceParts& Parts;
    const TServiceOptions Options;
    QTimer TimerUpdate;
    QTimer TimerGetLog;
    // Old daily log files go at the first drain and at each change of day,
    // by LogKeepDays as the file says it then.
    TLogRetention LogRetention;
    int RestartTicks = 0;
    // A load round runs: the start-up sequence waits for its end.
    bool RoundRunning = false;
    // The last round did not reach the server and is to be repeated.
    bool RetryDue = false;
    bool ApplyRunning = false;
    // The file asked for an automatic start at the round's beginning.
    bool AutoStartAsked = false;
    // The last start carried out, told by the snapshot until the next one.
    TOutcome LastStart = TOutcome::Success();
};
