#pragma once
#include <array>
#include <cstddef>
#include <string_view>

// How much an event matters, chosen by the code that tells it: the journal's
// priority and the metrics follow it, never the words of the text.
//   Error   data lost, a row that could not be kept, a spool dropped or damaged
//   Warning an outage's start, a line or device lost, a setpoint not confirmed
//   Notice  the end of an outage, every recovery
//   Info    routine start and stop, progress
enum class TEventLevel { Error, Warning, Notice, Info };

inline constexpr std::size_t EventLevelCount = 4;
inline constexpr std::array<TEventLevel, EventLevelCount> EventLevels{
    TEventLevel::Error, TEventLevel::Warning, TEventLevel::Notice, TEventLevel::Info};

// "error", "warning", "notice", "info": the journal's own names.
constexpr std::string_view EventLevelName(TEventLevel level)
{
    constexpr std::array<std::string_view, EventLevelCount> names{"error", "warning", "notice", "info"};
    return names[static_cast<std::size_t>(level)];
}
