#pragma once
#include <atomic>
#include <cstdint>

// What one serial line has done since the service started, for the metrics:
// written by the bus thread that owns the line, read by the GUI thread.
struct TLineCounters {
    std::atomic<std::uint64_t> Exchanges{0};
    std::atomic<std::uint64_t> Failed{0};
    std::atomic<std::uint64_t> CrcFailures{0};
    std::atomic<std::uint64_t> Timeouts{0};
    std::atomic<bool> Open{false};
};
