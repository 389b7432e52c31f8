#include "components/Spectrrecord.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Partial sums in blocks of eight keep the additions independent of one
// another.
constexpr std::size_t SumLanes = 8;

double Total(const double (&partial)[SumLanes])
{
    return ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
}

double SumOf(const std::vector<double>& channels)
{
    double partial[SumLanes] = {};
    const double* at = channels.data();
    const std::size_t whole = channels.size() / SumLanes * SumLanes;
    for (std::size_t i = 0; i < whole; i += SumLanes)
        for (std::size_t j = 0; j < SumLanes; ++j)
            partial[j] += at[i + j];
    for (std::size_t i = whole; i < channels.size(); ++i)
        partial[0] += at[i];
    return Total(partial);
}

// The newest second replaces the oldest in `slot` and in the running sum
// `channel`, in one pass in blocks of eight channels, which the compiler
// turns into vector instructions; returns the sum of all channels. A slot not
// yet written since the trend began holds zeros, so taking its old values
// out needs no test.
double SlideOneSecond(double* __restrict channel, double* __restrict slot, const double* __restrict value,
                      std::size_t n)
{
    double partial[SumLanes] = {};
    const std::size_t whole = n / SumLanes * SumLanes;
    for (std::size_t i = 0; i < whole; i += SumLanes)
        for (std::size_t j = 0; j < SumLanes; ++j) {
            channel[i + j] += value[i + j] - slot[i + j];
            slot[i + j] = value[i + j];
            partial[j] += channel[i + j];
        }
    for (std::size_t i = whole; i < n; ++i) {
        channel[i] += value[i] - slot[i];
        slot[i] = value[i];
        partial[0] += channel[i];
    }
    return Total(partial);
}

}  // namespace

TSpectrRecord::TSpectrRecord()
{
    InitSpectr();
}

void TSpectrRecord::SetSize(int n)
{
    if (n == Size || n < MinSize || n > MaxSize)
        return;
    Size = n;
    InitSpectr();
    InitSpTrend();
}

void TSpectrRecord::InitSpectr()
{
    Spectrum.assign(static_cast<std::size_t>(Size), 0.0);
    StartTime = Now();
    StopTime = StartTime;
    ExpoTime = 0;
    ExpoSecondCount = 0;
    SpSum = 0;
    ResetSpectr();
}

void TSpectrRecord::ResetSpectr()
{
    std::fill(Spectrum.begin(), Spectrum.end(), 0.0);
    SpSum = 0;
    InitSpTrend();
}

void TSpectrRecord::CheckInterval()
{
    ExpoTime = StopTime - StartTime;
    if (ExpoTime < 0) {
        StopTime = StartTime;
        ExpoTime = 0;
        ExpoSecondCount = 0;
    } else {
        ExpoSecondCount = static_cast<int>(ExpoTime * 86400 + 0.5);
    }
    if (ExpoTime == 0)
        ResetSpectr();
}

void TSpectrRecord::SetStartTime(TDateTime t)
{
    StartTime = t;
}

void TSpectrRecord::SetStopTime(TDateTime t)
{
    if (t == StopTime || t < StartTime)
        return;
    StopTime = t;
    CheckInterval();
}

void TSpectrRecord::SetExpoTime(double e)
{
    if (e == ExpoTime || e < 0)
        return;
    ExpoTime = e;
    SetStopTime(StartTime + e);
}

void TSpectrRecord::SetSpSum(double)
{
    RecomputeSum();
}

void TSpectrRecord::RecomputeSum()
{
    SpSum = SumOf(Spectrum);
}

void TSpectrRecord::Scale(double factor)
{
    for (double& channel : Spectrum)
        channel *= factor;
    RecomputeSum();
}

// The counts of the last limit's worth of exposure: the channels scaled down
// and the interval cut to the limit, so that the next record weighs them as
// what they now are.
void TSpectrRecord::ScaleToLimit()
{
    Scale(MaxExpoTime / ExpoTime);
    StartTime = StopTime - MaxExpoTime;
    CheckInterval();
}

// A limit below the exposure keeps the counts of one limit's worth.
void TSpectrRecord::SetMaxExpoTime(double m)
{
    if (m != MaxExpoTime) {
        if (m <= 0)
            return;
        MaxExpoTime = m;
        if (MaxExpoTime < ExpoTime)
            ScaleToLimit();
    }
    if (TrendMode)
        InitSpTrend();
}

void TSpectrRecord::SetTrendMode(bool on)
{
    if (on == TrendMode)
        return;
    TrendMode = on;
    InitSpTrend();
}

void TSpectrRecord::InitSpTrend()
{
    while (TrendMode) {
        double slots = std::round(MaxExpoTime * 86400);
        const double quant = std::round(QuantExpoTime * 86400 * 100) / 100;
        if (quant > 0)
            slots = std::round(slots / quant);
        if (Size < 10 || slots > MaxTrendSlots || slots < 0) {
            TrendMode = false;
            continue;
        }
        try {
            Trend.assign(static_cast<std::size_t>(slots) * static_cast<std::size_t>(Size), 0.0);
        } catch (const std::bad_alloc&) {
            TrendMode = false;
            continue;
        }
        TrendSize = static_cast<int>(slots);
        break;
    }
    if (!TrendMode) {
        Trend.clear();
        Trend.shrink_to_fit();
        TrendSize = 0;
    }
    TrendCount = 0;
    TrendWrite = 0;
    std::fill(Spectrum.begin(), Spectrum.end(), 0.0);
    SpSum = 0;
}

bool TSpectrRecord::AddOneSecSpectr(std::span<const double> values)
{
    if (values.size() < Spectrum.size() || TrendWrite < 0 || TrendWrite >= TrendSize)
        return false;
    const std::size_t n = Spectrum.size();
    SpSum = SlideOneSecond(Spectrum.data(), Trend.data() + static_cast<std::size_t>(TrendWrite) * n, values.data(), n);
    if (TrendCount < TrendSize)
        ++TrendCount;
    if (++TrendWrite >= TrendSize)
        TrendWrite = 0;
    return true;
}

bool TSpectrRecord::AddSpectrRecord(const TSpectrRecord& other)
{
    if (other.Size != Size)
        return false;
    if (ExpoTime != 0) {
        for (std::size_t i = 0; i < Spectrum.size(); ++i)
            Spectrum[i] += other.Spectrum[i];
        RecomputeSum();
        StartTime = std::min(StartTime, other.StartTime);
        StopTime = std::max(StopTime, other.StopTime);
        CheckInterval();
        return true;
    }
    StartTime = other.StartTime;
    StopTime = other.StopTime;
    ExpoTime += other.ExpoTime;
    CheckInterval();
    Spectrum = other.Spectrum;
    RecomputeSum();
    return true;
}

bool TSpectrRecord::FlyTrend(const TSpectrRecord& other)
{
    StopTime = other.StopTime;
    if (ExpoTime == 0) {
        StartTime = QuantExpoTime == 0 ? other.StopTime - OneSecond : other.StartTime;
    } else {
        if (TrendCount < TrendSize)
            ExpoTime += OneSecond;
        else
            ExpoTime = TrendSize * (QuantExpoTime == 0 ? OneSecond : QuantExpoTime);
        StartTime = other.StopTime - ExpoTime;
    }
    CheckInterval();
    return AddOneSecSpectr(other.Spectrum);
}

// The older content is weighted so that the exposure stays MaxExpoTime; an
// empty record has nothing older to weigh, and the weight stays within 0-1
// when the new record alone exceeds the limit.
bool TSpectrRecord::FlyLimited(const TSpectrRecord& other)
{
    const double total = ExpoTime + other.ExpoTime;
    if (total <= 0)
        return false;
    if (total < MaxExpoTime)
        return AddSpectrRecord(other);
    const double weight = ExpoTime > 0 ? std::clamp(1 - (total - MaxExpoTime) / ExpoTime, 0.0, 1.0) : 0.0;
    for (std::size_t i = 0; i < Spectrum.size(); ++i)
        Spectrum[i] = Spectrum[i] * weight + other.Spectrum[i];
    RecomputeSum();
    SpSum = std::trunc(SpSum);
    StopTime = std::max(StopTime, other.StopTime);
    StartTime = StopTime - MaxExpoTime;
    CheckInterval();
    return true;
}

bool TSpectrRecord::FlySpectrRecord(const TSpectrRecord& other)
{
    if (other.Size != Size)
        return false;
    if (TrendMode)
        return FlyTrend(other);
    if (MaxExpoTime != 0)
        return FlyLimited(other);
    return AddSpectrRecord(other);
}
