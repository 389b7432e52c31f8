#include "CycleSampler.h"

#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A cycle never starts sooner than 980 ms after the one before; polling
// finely from 900 ms on catches the start within a fraction of a millisecond.
constexpr auto quietPart = 900ms;
constexpr auto finePoll = 250us;
// The first cycles wait for the devices' first reads; the window starts later.
constexpr std::int32_t firstCounted = 3;

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

TCycleSampler::TCycleSampler(const std::atomic<std::int32_t>& cycleCount)
    : CycleCount(cycleCount), Thread([this] { Run(); })
{
}

TCycleSampler::~TCycleSampler()
{
    Stop = true;
    if (Thread.joinable())
        Thread.join();
}

void TCycleSampler::WaitForCycle(std::int32_t after)
{
    while (!Stop && CycleCount.load() <= after)
        std::this_thread::sleep_for(finePoll);
}

void TCycleSampler::Run()
{
    while (!Stop && CycleCount.load() < firstCounted - 1)
        std::this_thread::sleep_for(10ms);
    WaitForCycle(firstCounted - 1);
    ProcessCpuAtStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    OwnCpuAtStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    while (!Stop) {
        Starts.push_back(Clock::now());
        const std::int32_t seen = CycleCount.load();
        std::this_thread::sleep_for(quietPart);
        WaitForCycle(seen);
    }
    OwnCpuAtEnd = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

TCycleSampler::TResult TCycleSampler::Finish()
{
    Stop = true;
    Thread.join();
    TResult result;
    if (Starts.empty())
        return result;
    for (std::size_t i = 1; i < Starts.size(); ++i)
        result.PeriodsMs.push_back(
            std::chrono::duration<double, std::milli>(Starts[i] - Starts[i - 1]).count());
    result.ServiceCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ProcessCpuAtStart -
                               (OwnCpuAtEnd - OwnCpuAtStart);
    result.WallSeconds = std::chrono::duration<double>(Clock::now() - Starts.front()).count();
    return result;
}
