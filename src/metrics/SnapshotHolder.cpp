/*
 * Publishes frames under a generation count, and lets a scrape wait, bounded, until the count
 * moves past its value at the call.
 */
#include "metrics/SnapshotHolder.h"

void TSnapshotHolder::Publish(TServiceSnapshot snapshot)
{
    auto frame = std::make_shared<const TMetricsFrame>(TMetricsFrame{std::move(snapshot), true});
    {
        std::lock_guard lock(Lock);
        Frame = std::move(frame);
        ++Generation;
        Asked = false;
    }
    Changed.notify_all();
}

std::shared_ptr<const TMetricsFrame> TSnapshotHolder::Fresh(std::chrono::milliseconds wait)
{
    std::unique_lock lock(Lock);
    const std::uint64_t before = Generation;
    Asked = true;
    // The predicate covers spurious wakeups; on time-out the frame already held is returned.
    Changed.wait_for(lock, wait, [&] { return Generation != before; });
    return Frame;
}
