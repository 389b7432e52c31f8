#pragma once
#include <array>
#include <cstdint>

// The control cycle's periods, in the buckets the metrics expose. The cycle
// is meant to take 0.98 s; the buckets tell a slow one from a stalled one.
class TCycleHistogram {
public:
    static constexpr std::array<double, 7> Bounds{0.5, 0.9, 1.0, 1.1, 1.5, 3.0, 10.0};

    void Observe(double seconds);

    std::uint64_t Count() const { return Samples; }
    double Sum() const { return Total; }
    // Samples at or below Bounds[i].
    std::uint64_t AtMost(std::size_t i) const { return Cumulative[i]; }

private:
    std::array<std::uint64_t, Bounds.size()> Cumulative{};
    std::uint64_t Samples = 0;
    double Total = 0;
};
