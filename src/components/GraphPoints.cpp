/*
 * Allocates the four per-point arrays, each with `size` entries, and zeroes them again on demand.
 */
#include "components/GraphPoints.h"

#include <algorithm>

TGraphPoints::TGraphPoints(std::int64_t size)
    : Values(static_cast<std::size_t>(size)),
      MaxValues(static_cast<std::size_t>(size)),
      AlarmFlags(static_cast<std::size_t>(size)),
      PresentFlags(static_cast<std::size_t>(size))
{
}

// Zeroes every entry in place, so Size() and the allocated memory stay as they were.
void TGraphPoints::Clear()
{
    std::fill(Values.begin(), Values.end(), 0.0);
    std::fill(MaxValues.begin(), MaxValues.end(), 0.0);
    std::fill(AlarmFlags.begin(), AlarmFlags.end(), 0);
    std::fill(PresentFlags.begin(), PresentFlags.end(), 0);
}
