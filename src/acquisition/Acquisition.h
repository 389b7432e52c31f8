#pragma once
#include "eventlog/DateTime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class TReceptionService;

// The acquisition control thread: connects the work connection, opens both
// lines, starts the bus threads and runs the cycle every 980 ms, reconnecting
// the database when it is lost.
class TAcquisition {
public:
    explicit TAcquisition(TReceptionService& service);

    static constexpr std::size_t StackSize = 128000;
    static constexpr std::uint32_t CyclePeriod = 980;
    static constexpr int WorkConnectAttempts = 11;
    static constexpr int MaxReconnectFailures = 300;

    std::atomic<bool> ControlRunFlag{false};
    std::atomic<std::int32_t> CycleCount{0};
    std::atomic<std::int32_t> ErrorCount{0};
    std::atomic<std::int32_t> ReconnectFailCount{0};
    std::atomic<TDateTime> RunStartTime{0};

    // GUI thread. Probes the user connection, then starts the control thread
    // unless it runs; false when the probe or the start failed. While the
    // threads of a stopped acquisition are still ending, the start is
    // remembered and carried out by StartIfPending once they have ended.
    bool StartAcquisition();
    // GUI thread. Sets StopFlag and drops a remembered start; the threads end
    // on their own within one exchange, unawaited.
    void RequestStop();
    // The control thread or a bus thread runs, or has been asked to start.
    bool ThreadsRunning() const;
    // GUI thread, from the 250 ms timer: a remembered start, once the threads
    // of the previous acquisition have ended.
    void StartIfPending();
    bool StartIsPending() const { return StartPending; }
    // Writes the end row of a started control thread, once: the thread does
    // at its end, the exit path when the thread does not end in time.
    void WriteEndRowOnce();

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
    void ConnectWork();
    void OpenLine(bool jumo);
    void ReconnectPass();
    void CyclePass();
    bool RunCycleSteps();
    void End();
    void WaitForBusThreads();

    TReceptionService& Service;
    TLinePorts Ports;
    bool StartPending = false;
    std::atomic<bool> EndRowDue{false};
};
