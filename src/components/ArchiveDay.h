#pragma once
#include "eventlog/DateTime.h"

#include <algorithm>
#include <cmath>

// Days and seconds of the one-record-per-second archives: a day is the
// whole-day part of a date-time, a record is the nearest second of its day.
constexpr int ArchiveSecondsPerDay = 86400;

inline double WholeDay(TDateTime t)
{
    return std::floor(t);
}

// The second of t's day, 0 to 86,399; a moment in the last half second of a
// day stays in that day.
inline int DaySecondIndex(TDateTime t)
{
    const double second = std::trunc((t - WholeDay(t)) * ArchiveSecondsPerDay + 0.5);
    return static_cast<int>(std::clamp(second, 0.0, double(ArchiveSecondsPerDay - 1)));
}
