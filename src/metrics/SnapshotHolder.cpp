#include "metrics/SnapshotHolder.h"

void TSnapshotHolder::Publish(const TServiceSnapshot& snapshot)
{
    std::lock_guard lock(Lock);
    const bool nextCycle = !Frame.Published || snapshot.CycleCount != Frame.Snapshot.CycleCount;
    if (nextCycle && snapshot.CyclePeriod > 0)
        Frame.Cycles.Observe(snapshot.CyclePeriod);
    Frame.Snapshot = snapshot;
    Frame.Published = true;
}

TMetricsFrame TSnapshotHolder::Latest() const
{
    std::lock_guard lock(Lock);
    return Frame;
}
