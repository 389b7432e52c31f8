#pragma once
#include "acquisition/ServiceSnapshot.h"

// What one scrape exposes: the latest snapshot.
struct TMetricsFrame {
    TServiceSnapshot Snapshot;
    // A snapshot has been published: before that nothing is known.
    bool Published = false;
};
