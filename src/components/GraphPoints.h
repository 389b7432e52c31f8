#pragma once
#include <cstdint>
#include <vector>

// The stored points of one curve of the graph control: the value, the
// largest value added at the point, the alarm flag and the present flag,
// each an array of exactly Size() entries, all zero when made.
class TGraphPoints {
public:
    // Bytes one point takes in the four arrays.
    static constexpr std::int64_t BytesPerPoint = 2 * sizeof(double) + 2 * sizeof(std::uint8_t);

    // Throws std::bad_alloc when the memory cannot be had.
    explicit TGraphPoints(std::int64_t size);

    std::int64_t Size() const { return static_cast<std::int64_t>(Values.size()); }
    void Clear();

    std::vector<double> Values;
    std::vector<double> MaxValues;
    std::vector<std::uint8_t> AlarmFlags;
    std::vector<std::uint8_t> PresentFlags;
};
