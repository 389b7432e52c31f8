#pragma once
#include "metrics/MetricsFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Hands the service's snapshot from the GUI thread to the endpoint's thread.
// A scrape asks for a fresh one and waits, bounded, for the next display
// tick to publish it; a tick publishes only when asked, so a plant scraped
// every 15 s pays for one snapshot per scrape, not four a second. A scrape
// never holds up the GUI thread: it waits on its own thread, and a tick that
// does not come in time leaves it the latest snapshot.
class TSnapshotHolder {
public:
    // GUI thread: a scrape waits for a snapshot.
    bool Wanted() const { return Asked.load(); }
    // GUI thread: keeps the snapshot and wakes the scrape waiting for it.
    void Publish(TServiceSnapshot snapshot);
    // Scrape thread: the snapshot published within `wait` after the call,
    // else the latest one. Shared, not copied: a scrape reads it while the
    // next tick may already publish another.
    std::shared_ptr<const TMetricsFrame> Fresh(std::chrono::milliseconds wait);

private:
    std::mutex Lock;
    std::condition_variable Changed;
    std::shared_ptr<const TMetricsFrame> Frame = std::make_shared<TMetricsFrame>();
    std::uint64_t Generation = 0;
    std::atomic<bool> Asked{false};
};
