/*
 * Counts one cycle period into every bucket whose bound covers it, then adds it to the sum and
 * count.
 */
#include "db/CycleTimes.h"

void TCycleTimes::Observe(double seconds)
{
    for (std::size_t i = 0; i < Bounds.size(); ++i)
        if (seconds <= Bounds[i])
            ++Cumulative[i];
    Total = Total.load() + seconds;
    ++Samples;
}
