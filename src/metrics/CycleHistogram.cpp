/*
 * Adds one period to the count and the sum, and to every bucket at or above it: 0.95 s raises the
 * buckets from 1.0 through 10.0.
 */
#include "metrics/CycleHistogram.h"

void TCycleHistogram::Observe(double seconds)
{
    ++Samples;
    Total += seconds;
    for (std::size_t i = 0; i < Bounds.size(); ++i)
        if (seconds <= Bounds[i])
            ++Cumulative[i];
}
