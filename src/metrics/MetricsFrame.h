#pragma once
#include "acquisition/ServiceSnapshot.h"
#include "metrics/CycleHistogram.h"

// What one scrape exposes: the latest snapshot and the cycle periods seen.
struct TMetricsFrame {
    TServiceSnapshot Snapshot;
    TCycleHistogram Cycles;
    // A snapshot has been published: before that nothing is known.
    bool Published = false;
};
