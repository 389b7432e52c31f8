#pragma once
#include "signals/SignalSet.h"
#include "signals/SignalValues.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class TFlyAverage;

// The signal set and the value frames through which a value travels in each
// cycle, all indexed by the signal index. The set is replaced only while the
// control and bus threads are stopped; frames are shared as atomic slots.
class TSignalModel {
public:
    static constexpr int MaxSignals = 100;
    static constexpr int SpareIndex = 99;

    TSignalModel();
    ~TSignalModel();

    std::vector<TSignalSet> SignalSet;
    int SignalCount = 0;
    std::vector<std::string> SignalNames;

    TSignalValues RawValues, InstValues, AvgValues, OutValues, EmulValues;
    // Kept across loads, index by index; created where an index has none.
    std::array<std::unique_ptr<TFlyAverage>, MaxSignals> Averagers;

    // Threshold of "RAB" (setup constant MIN_PLS) and the current setpoint.
    std::atomic<double> MinPLS{0};
    std::atomic<double> SetpointPLSZ{0};
    std::atomic<double> RabValue{0};
    std::atomic<double> RnValue{0};
    // Control thread: signals whose value is no number, already named in the
    // event log; cleared when the set is loaded.
    std::array<bool, MaxSignals> NotFiniteReported{};

    // Records that processing may walk: SignalCount bounded by the array and the frames.
    int ActiveCount() const;
    // Index of the first name equal to `name` (letter case ignored), else 99.
    int SignalIndex(const std::string& name) const;
    // Zeroes RawValues, OutValues, InstValues and AvgValues.
    void ClearValues();
    // Sizes every existing averager to `averageLen` and empties it.
    void ResetAverages(int averageLen);
};

// Whole names and keywords of the signal set compare without regard to letter case.
bool SameText(const std::string& a, const std::string& b);
