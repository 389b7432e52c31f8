#pragma once
#include <array>
#include <atomic>
#include <cstdint>

// The control cycle's periods in fixed buckets, every cycle counted. The
// cycle is meant to take 0.98 s; the bounds tell a slow one from a stalled
// one. Written by the control thread, read by any.
class TCycleTimes {
public:
    static constexpr std::array<double, 7> Bounds{0.5, 0.9, 1.0, 1.1, 1.5, 3.0, 10.0};

    void Observe(double seconds);

    std::uint64_t Count() const { return Samples.load(); }
    double Sum() const { return Total.load(); }
    // Periods at or below Bounds[i].
    std::uint64_t AtMost(std::size_t i) const { return Cumulative[i].load(); }

private:
    std::array<std::atomic<std::uint64_t>, Bounds.size()> Cumulative{};
    std::atomic<std::uint64_t> Samples{0};
    std::atomic<double> Total{0};
};
