#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

namespace {

// Microseconds of the watchdog period; 0 when there is none. Asked once: the
// manager sets it in the environment before the program starts.
std::uint64_t WatchdogPeriodUs()
{
    static const std::uint64_t period = [] {
        std::uint64_t usec = 0;
        return sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
    }();
    return period;
}

std::int64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void NotifyReady()
{
    sd_notify(0, "READY=1");
}

void NotifyWatchdog()
{
    static std::atomic<std::int64_t> lastUs{0};
    const std::uint64_t period = WatchdogPeriodUs();
    if (period == 0)
        return;
    const std::int64_t now = NowUs();
    std::int64_t last = lastUs.load();
    if (now - last < static_cast<std::int64_t>(period / 4))
        return;
    if (lastUs.compare_exchange_strong(last, now))
        sd_notify(0, "WATCHDOG=1");
}

void NotifyStopping()
{
    sd_notify(0, "STOPPING=1");
}

}  // namespace platform
