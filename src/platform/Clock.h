#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a steady clock, wrapping at 2^32 like the tick count the
// timing rules are written for; compare ticks only by unsigned difference.
std::uint32_t TickCount();

// Milliseconds of the same steady clock, not wrapping: intervals that a wall
// clock set back or forward must not stretch or shrink.
std::int64_t MonotonicMs();

void Sleep(std::uint32_t ms);

}  // namespace platform
