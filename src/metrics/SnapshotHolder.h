#pragma once
#include "metrics/MetricsFrame.h"

#include <mutex>

// Hands the snapshot the GUI thread takes each display tick to the
// endpoint's threads. A scrape copies it under a short lock, so it never
// waits for the acquisition or the event loop.
class TSnapshotHolder {
public:
    // GUI thread: keeps the snapshot and counts the cycle period in it when
    // the control cycle has moved on since the previous one.
    void Publish(const TServiceSnapshot& snapshot);
    // Any thread.
    TMetricsFrame Latest() const;

private:
    mutable std::mutex Lock;
    TMetricsFrame Frame;
};
