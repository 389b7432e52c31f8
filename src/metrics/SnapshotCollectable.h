#pragma once
#include "metrics/SnapshotHolder.h"

#include <prometheus/collectable.h>

#include <chrono>

// Serves a scrape from a snapshot the next display tick publishes, or the
// latest one when no tick comes within TickWait (endpoint thread).
class TSnapshotCollectable : public prometheus::Collectable {
public:
    // Two display ticks.
    static constexpr std::chrono::milliseconds TickWait{500};

    explicit TSnapshotCollectable(TSnapshotHolder& holder) : Holder(holder) {}
    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    TSnapshotHolder& Holder;
};
