/*
 * Wraps the steady clock; TickCount truncates MonotonicMs to 32 bits, so it wraps about every 49.7
 * days.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::uint32_t TickCount()
{
    return static_cast<std::uint32_t>(MonotonicMs());
}

std::int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
