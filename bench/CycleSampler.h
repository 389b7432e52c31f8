#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// Watches the control thread's cycle counter from a thread of its own and
// notes when each cycle began. It sleeps through most of each period and
// polls finely only around the expected start, and its own CPU time is kept
// apart, so the service's figures stay the service's.
class TCycleSampler {
public:
    explicit TCycleSampler(const std::atomic<std::int32_t>& cycleCount);
    ~TCycleSampler();

    struct TResult {
        std::vector<double> PeriodsMs;
        // From the third cycle on, the sampler's own share taken out.
        double ServiceCpuSeconds = 0;
        double WallSeconds = 0;
    };
    // Stops sampling and reports.
    TResult Finish();

private:
    void Run();
    void WaitForCycle(std::int32_t after);

    const std::atomic<std::int32_t>& CycleCount;
    std::atomic<bool> Stop{false};
    std::vector<std::chrono::steady_clock::time_point> Starts;
    double ProcessCpuAtStart = 0, OwnCpuAtStart = 0, OwnCpuAtEnd = 0;
    std::thread Thread;
};
