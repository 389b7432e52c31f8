#pragma once
#include "metrics/SnapshotHolder.h"

#include <prometheus/collectable.h>

// Serves a scrape from the latest published snapshot (endpoint threads).
class TSnapshotCollectable : public prometheus::Collectable {
public:
    explicit TSnapshotCollectable(const TSnapshotHolder& holder) : Holder(holder) {}
    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    const TSnapshotHolder& Holder;
};
