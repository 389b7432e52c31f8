#pragma once
#include <array>
#include <cstdint>
#include <string>

// A signal's calibration: hardware values AVal (ascending as loaded) and the
// physical value FVal of each. A table is used only with 1 to 511 points.
struct TCalibrTable {
    static constexpr int Capacity = 512;
    std::int32_t PointCount = 0;
    std::array<double, Capacity> AVal{};
    std::array<double, Capacity> FVal{};
    // AVal never decreases over the points in use, so the interpolation may
    // search instead of scanning. Set only by UpdateAscending after filling;
    // false is always correct.
    bool Ascending = false;
};

// One configured signal, a row of table `signal` with its calibration.
struct TSignalSet {
    std::string BusName;
    std::string SignalName;
    std::int32_t DevNum = 0;
    std::uint16_t Addr = 0;
    std::int32_t Kind = 0;  // 0 INT, 1 FLOAT, 2 LONG, 3 BIT
    bool InverseBytes = false;
    bool InverseWords = false;
    std::string Direction;  // "READ", "WRITE" or empty
    TCalibrTable Calibr;
};
