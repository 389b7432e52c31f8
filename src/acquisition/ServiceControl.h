#pragma once
#include "acquisition/ServiceSnapshot.h"
#include "platform/Outcome.h"
#include "signals/ValueGrid.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class TConfig;
class TEmulator;
class TSqlConnection;

// Why the program ends; each reason has its own journal row and event.
enum class TExitReason { Operator, Signal, SessionEnd };

// What the window and the headless shell may do with the service: commands,
// the value snapshot of one tick, and the signals they connect to. Every
// command is safe in every state; the service decides what it means there,
// and a command that fails or is refused says why in its outcome.
class TServiceControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TServiceState State() const = 0;
    // GUI thread: the values the pages show, read once per tick.
    virtual TServiceSnapshot Snapshot(TPuFrame puFrame) const = 0;
    // GUI thread: the values the metrics expose, read when a scrape asks.
    virtual TServiceSnapshot MetricsSnapshot() const = 0;

    // Begins the start-up sequence: the configuration is loaded, then the
    // acquisition started when the file asks for it.
    virtual void StartUp() = 0;
    // The operator's start: carried out at once when loaded and stopped
    // (a failure gives the server's text), remembered while loading or
    // stopping, refused once ended.
    virtual TOutcome Start() = 0;
    // The operator's stop: asked, not awaited; the snapshot shows its end.
    virtual TOutcome Stop() = 0;
    // The calibration tables changed: journal row, stop, reload of the
    // signal set once every thread has ended, start. The end is told by
    // CalibrationApplied.
    virtual void ApplyCalibration() = 0;
    // Runs the exit path (journal, event, configuration saved when it was
    // read, threads ended, queue flushed, connections closed), once.
    virtual void Exit(TExitReason reason) = 0;

    // The configuration as read (GUI thread).
    virtual const TConfig& Settings() const = 0;
    // The file has been read and its values shown (start-up step 7): only
    // then are settings taken from the settings page.
    virtual bool SettingsLoaded() const = 0;
    // Lets `fill` change the settings (false: a value it could not read);
    // refused without calling it while the settings are still loading.
    virtual TOutcome TakeSettings(const std::function<bool(TConfig&)>& fill) = 0;
    // Writes the settings into the file; refused while they are still
    // loading, a failure when the file cannot be written.
    virtual TOutcome SaveSettings() = 0;

    // The operator's setpoint text: refused or failed with the reason to
    // show the operator.
    virtual TOutcome SetSetpoint(const std::string& text) = 0;
    // The last setpoint as time and value texts; false when there is none.
    virtual bool LastSetpoint(std::string& timeText, std::string& valueText) = 0;

    // The emulator's switches, and its values with the moment they were taken.
    virtual TEmulator& EmulatorSwitches() = 0;
    virtual TValueGridRows EmulatorRows(TDateTime& moment) const = 0;
    // The connection the editors (layout, calibration, trends) work on.
    virtual TSqlConnection& UserConnection() = 0;

Q_SIGNALS:
    // After every display tick.
    void Ticked();
    // The start-up sequence read the configuration file.
    void FileRead();
    // A load round ended, whether or not it reached the server.
    void Loaded();
    // The settings as read are to be shown; from now on they may be taken.
    void SettingsShown();
    // After every load of the signal set, with the signals' names.
    void SignalNamesChanged(const std::vector<std::string>& names);
    // An applied calibration ended: reloaded and started, or what to tell
    // the operator.
    void CalibrationApplied(const TOutcome& outcome);
};
