#pragma once
#include "eventlog/DateTime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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
    static constexpr std::uint32_t EndingThreadWaitMs = 2500;

    std::atomic<bool> ControlRunFlag{false};
    std::atomic<std::int32_t> CycleCount{0};
    std::atomic<std::int32_t> ErrorCount{0};
    std::atomic<std::int32_t> ReconnectFailCount{0};
    std::atomic<TDateTime> RunStartTime{0};

    // GUI thread. Probes the user connection, then starts the control thread
    // unless it runs; false when the probe or the start failed.
    bool StartAcquisition();
    // GUI thread. Sets StopFlag and waits up to 500 ms for the control thread.
    bool StopAcquisition();

    int ControlThreadEntry();
    void ControlLoop();
    // 1 to 90 signals configured and every device read within the last 5 s.
    bool FreshCheck();

private:
    bool AwaitEndingThread();
    void StartUp();
    void ConnectWork();
    void OpenLine(bool jumo);
    void ReconnectPass();
    void CyclePass();
    bool RunCycleSteps();
    void End();
    void WaitForBusThreads();

    TReceptionService& Service;
};
