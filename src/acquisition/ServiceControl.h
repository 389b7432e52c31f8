#pragma once
#include "acquisition/ServiceSnapshot.h"
#include "signals/ValueGrid.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class TConfig;
class TEmulator;
class TSqlConnection;

// Where the service stands in its life. Running and Stopping follow the
// worker threads; the others follow the start-up load and the exit.
enum class TServiceState {
    NotLoaded,  // the configuration file has not been read yet
    Loading,    // the file is read; connection rounds, upgrade and signal load run
    Ready,      // loaded, no worker thread runs
    Running,    // the worker threads run
    Stopping,   // a stop was asked and a worker thread still runs
    Ended,      // the exit has run
};

// Why the program ends; each reason has its own journal row and event.
enum class TExitReason { Operator, Signal, SessionEnd };

// What the window and the headless shell may do with the service: commands,
// the value snapshot of one tick, and the signals they connect to. Every
// command is safe in every state; the service decides what it means there.
class TServiceControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TServiceState State() const = 0;
    // GUI thread: the values the pages show, read once per tick.
    virtual TServiceSnapshot Snapshot(TPuFrame puFrame) const = 0;

    // The operator's start: carried out at once when loaded and stopped,
    // remembered while loading or stopping, ignored once ended.
    virtual void Start() = 0;
    // The operator's stop: asked, not awaited; the snapshot shows its end.
    virtual void Stop() = 0;
    // The calibration tables changed: journal row, stop, reload of the
    // signal set once every thread has ended, start. The end is told by
    // CalibrationApplied.
    virtual void ApplyCalibration() = 0;
    // Runs the exit path (journal, event, configuration saved when it was
    // read, threads ended, queue flushed, connections closed), once.
    virtual void Exit(TExitReason reason) = 0;

    // The configuration as read (GUI thread).
    virtual const TConfig& Settings() const = 0;
    // Lets `fill` change the settings and keeps its result; false without
    // calling it while the settings are still loading.
    virtual bool TakeSettings(const std::function<bool(TConfig&)>& fill) = 0;
    // Writes the settings into the file; false while they are still loading.
    virtual bool SaveSettings() = 0;

    // The operator's setpoint text; the text to show the operator on a
    // refusal or a failure, empty when the setpoint was given.
    virtual std::string SetSetpoint(const std::string& text) = 0;
    // The last setpoint as time and value texts; false when there is none.
    virtual bool LastSetpoint(std::string& timeText, std::string& valueText) = 0;

    // The emulator's switches and values.
    virtual TEmulator& Emulator() = 0;
    virtual TValueGridRows EmulatorRows() const = 0;
    // The connection the editors (layout, calibration, trends) work on.
    virtual TSqlConnection& UserConnection() = 0;

Q_SIGNALS:
    // After every display tick: the start-up step it ran (0 when none).
    void Ticked(int startupStep);
    // After every load of the signal set, with the signals' names.
    void SignalNamesChanged(const std::vector<std::string>& names);
    // An applied calibration ended: reloaded and started, or not (told).
    void CalibrationApplied(bool reloaded);
};
