#pragma once
#include "eventlog/DateTime.h"

#include <cstdint>
#include <span>
#include <vector>

// A spectrum being accumulated: one count per channel (100 to 4096
// channels) and the interval over which it was gathered. It adds other
// records, keeps an exposure limited to MaxExpoTime by weighting down what
// is older, or, in trend mode, keeps the sum of the last TrendSize
// one-second spectra (TrendSize = MaxExpoTime / QuantExpoTime, at most 601),
// updated in one pass over the channels whatever the trend's length.
// Records of another channel count are refused. Times are date-times in
// days; spans are differences of them. One thread at a time.
class TSpectrRecord {
public:
    static constexpr int MinSize = 100;
    static constexpr int MaxSize = 4096;
    static constexpr int MaxTrendSlots = 601;
    static constexpr double OneSecond = 1.0 / 86400;

    TSpectrRecord();

    int GetSize() const { return Size; }
    // 100 to 4096; a new size empties the spectrum and the trend.
    void SetSize(int n);
    std::span<double> GetSpectrum() { return Spectrum; }
    std::span<const double> GetSpectrum() const { return Spectrum; }
    TDateTime GetStartTime() const { return StartTime; }
    void SetStartTime(TDateTime t);
    TDateTime GetStopTime() const { return StopTime; }
    // Refused when earlier than StartTime.
    void SetStopTime(TDateTime t);
    double GetExpoTime() const { return ExpoTime; }
    // Moves StopTime to StartTime + e; a negative span is refused.
    void SetExpoTime(double e);
    int GetExpoSecondCount() const { return ExpoSecondCount; }
    void SetExpoSecondCount(int) {}
    double GetSpSum() const { return SpSum; }
    // Recomputes the sum of all channels; the value is ignored.
    void SetSpSum(double);
    double GetMaxExpoTime() const { return MaxExpoTime; }
    // Above 0 only; a limit below the exposure scales the channels down to it
    // and cuts the interval to the last MaxExpoTime before StopTime.
    void SetMaxExpoTime(double m);
    bool GetTrendMode() const { return TrendMode; }
    void SetTrendMode(bool on);
    int GetTrendSize() const { return TrendSize; }
    void SetTrendSize(int) {}
    int GetTrendCount() const { return TrendCount; }
    void SetTrendCount(int) {}
    int GetTrendWrite() const { return TrendWrite; }
    double GetQuantExpoTime() const { return QuantExpoTime; }
    void SetQuantExpoTime(double q) { QuantExpoTime = q; }

    void InitSpectr();
    void ResetSpectr();
    void CheckInterval();
    bool AddSpectrRecord(const TSpectrRecord& other);
    bool FlySpectrRecord(const TSpectrRecord& other);
    void InitSpTrend();
    // In trend mode: `values` (one per channel) become the newest trend slot
    // and Spectrum the sum of the slots; false when nothing was added.
    bool AddOneSecSpectr(std::span<const double> values);

private:
    void RecomputeSum();
    void Scale(double factor);
    void ScaleToLimit();
    bool FlyTrend(const TSpectrRecord& other);
    bool FlyLimited(const TSpectrRecord& other);

    int Size = 512;
    std::vector<double> Spectrum;
    TDateTime StartTime = 0;
    TDateTime StopTime = 0;
    double ExpoTime = 0;
    int ExpoSecondCount = 0;
    double SpSum = 0;
    double MaxExpoTime = 0;
    double QuantExpoTime = 0;
    bool TrendMode = false;
    // TrendSize slots of Size channels, one after the other.
    std::vector<double> Trend;
    int TrendSize = 0;
    int TrendCount = 0;
    int TrendWrite = 0;
};
