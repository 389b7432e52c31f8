/*
 * Follows the date forward, and back only by more than a day; Changes is true at the first call.
 */
#include "eventlog/LogDay.h"

#include <cmath>

int TLogDay::Follow(TDateTime now)
{
    const int today = static_cast<int>(std::floor(now));
    if (!Day || today > *Day || today < *Day - 1)
        Day = today;
    return *Day;
}

bool TLogDay::Changes(TDateTime now)
{
    const std::optional<int> before = Day;
    return Follow(now) != before;
}
