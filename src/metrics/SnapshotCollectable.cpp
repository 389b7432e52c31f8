/*
 * Serves a scrape from the holder's frame, waiting up to TickWait for a fresh one.
 */
#include "metrics/SnapshotCollectable.h"

#include "metrics/SnapshotFamilies.h"

std::vector<prometheus::MetricFamily> TSnapshotCollectable::Collect() const
{
    return SnapshotFamilies(*Holder.Fresh(TickWait));
}
