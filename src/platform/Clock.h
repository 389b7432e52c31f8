#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a steady clock, wrapping at 2^32 like the tick count the
// timing rules are written for; compare ticks only by unsigned difference.
std::uint32_t TickCount();

void Sleep(std::uint32_t ms);

}  // namespace platform
