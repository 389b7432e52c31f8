#include "metrics/SnapshotHolder.h"

void TSnapshotHolder::Publish(TServiceSnapshot snapshot)
{
    {
        std::lock_guard lock(Lock);
        Frame.Snapshot = std::move(snapshot);
        Frame.Published = true;
        ++Generation;
        Asked = false;
    }
    Changed.notify_all();
}

TMetricsFrame TSnapshotHolder::Fresh(std::chrono::milliseconds wait)
{
    std::unique_lock lock(Lock);
    const std::uint64_t before = Generation;
    Asked = true;
    Changed.wait_for(lock, wait, [&] { return Generation != before; });
    return Frame;
}
