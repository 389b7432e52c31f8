#pragma once
#include "eventlog/DateTime.h"
#include "platform/Outcome.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TBusThreads;
class TConfig;
class TServiceStorage;
class TSetpointTask;
class TSignalModel;
struct TBusState;

// What the acquisition works with, given by whoever wires the service.
struct TAcquisitionParts {
    const TConfig& Config;
    TServiceStorage& Storage;
    TSignalModel& Signals;
    TBusState& Bus;
    TBusThreads& BusThreads;
    TSetpointTask& Setpoint;
};

// The acquisition control thread: connects the work connection, opens both
// lines, starts the bus threads and runs the cycle every 980 ms, reconnecting
// the database when it is lost. The cycles go on while the database is away
// (their rows are kept in the spool), with one reconnection try per pass.
class TAcquisition {
public:
    explicit TAcquisition(const TAcquisitionParts& parts);

    static constexpr std::size_t StackSize = 128000;
    static constexpr std::uint32_t CyclePeriod = 980;
    static constexpr int WorkConnectAttempts = 11;
    static constexpr int MaxReconnectFailures = 300;

    std::atomic<bool> ControlRunFlag{false};
    std::atomic<std::int32_t> CycleCount{0};
    std::atomic<std::int32_t> ErrorCount{0};
    // Failed reconnections of the current outage; a connection made resets it.
    std::atomic<std::int32_t> ReconnectFailCount{0};
    // The failure after more than this many ends the acquisition; tests lower it.
    std::atomic<std::int32_t> ReconnectFailureLimit{MaxReconnectFailures};
    std::atomic<TDateTime> RunStartTime{0};

    // GUI thread, with no worker thread running. Probes the user connection,
    // then starts the control thread; a failure says why (the server's text).
    // `serverNeeded` false: a set from the local copy runs through an outage,
    // its rows going to the spool, so no probe.
    TOutcome StartAcquisition(bool serverNeeded = true);
    // GUI thread. Sets StopFlag; the threads end on their own within one
    // exchange, unawaited.
    void RequestStop();
    // The control thread or a bus thread runs, or has been asked to start.
    bool ThreadsRunning() const;
    // A stop was asked and is not yet carried out by every thread.
    bool StopAsked() const;
    // Started and not stopped by a command: the acquisition should be
    // running. A thread that failed leaves it set, so the watchdog notices.
    bool IsWanted() const { return Wanted.load(); }
    // The unreachable server ended the acquisition, and nothing started it since.
    bool EndedByServerLoss() const { return ServerLoss.load() && !ControlRunFlag.load(); }
    // Writes the end row of a started control thread, once: the thread does
    // at its end, the exit path when the thread does not end in time.
    void WriteEndRowOnce();

    // The control thread's body: 1 when it ended normally, 0 when an
    // exception ended it, which is reported and ends the run as a stop would.
    int ControlThreadEntry();
    void ControlLoop();
    // 1 to 90 signals configured and every device read within the last 5 s.
    bool FreshCheck();

private:
    // What the control thread reads of the configuration's texts: copied on
    // the GUI thread before the thread starts, never shared with it.
    struct TLinePorts {
        std::string Jumo;
        std::string Trm;
    };

    void StartUp();
    std::function<bool()> WorkGoOn();
    void ConnectWork();
    void WorkConnected();
    void OpenLine(bool jumo);
    bool ReconnectPass();
    void CyclePass(std::uint32_t start);
    bool RunCycleSteps();
    void ReadTask();
    void End();
    void WaitForBusThreads();

    const TAcquisitionParts Parts;
    TLinePorts Ports;
    std::atomic<bool> EndRowDue{false};
    std::atomic<bool> Wanted{false};
    std::atomic<bool> ServerLoss{false};
};
