/*
 * Tests TSpectrRecord, a spectrum of per-channel counts with a start/stop exposure interval and a
 * channel total (SpSum). It can also run in a trend mode that sums a sliding window of one-second
 * spectra. The tests cover the size bounds, the interval setters, how the trend size follows the
 * exposure limit and quantum, one-second adds, and Fly merges that weigh older content down to
 * stay within the limit. They also cover plain Add accumulation and the scaling done when the
 * limit drops below the held exposure. Fill and Channels build the inputs.
 */
#include "components/Spectrrecord.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <random>

namespace {

constexpr double Second = TSpectrRecord::OneSecond;
// Spans are differences of date-times near 45,000 days: good to about a
// microsecond, and counts weighed by their ratio to about 1e-8.
constexpr double Microsecond = Second / 1e6;
// Absolute tolerance for weighted counts, about 1e-8 relative error times the counts involved.
constexpr double CountPrecision = 1e-6;
// Common reference stop time shared by all tests.
const TDateTime T0 = EncodeDateTime({2024, 1, 15, 12});

// A record of `seconds` exposure ending at `stop`, every channel `count`.
void Fill(TSpectrRecord& r, double seconds, TDateTime stop, double count)
{
    // The start is taken from the stop, so the exposure lasts `seconds` up to date-time rounding.
    r.SetStartTime(stop - seconds * Second);
    r.SetStopTime(stop);
    std::fill(r.GetSpectrum().begin(), r.GetSpectrum().end(), count);
    // Afterwards GetSpSum reports the channel total (2 × 512 = 1024 in the size test), so the sum
    // matches the filled channels.
    r.SetSpSum(0);
}

std::vector<double> Channels(int size, double value)
{
    return std::vector<double>(static_cast<std::size_t>(size), value);
}

TEST(Spectrum, SizeOutsideItsRangeIsRefused)
{
    struct Case {
        int Size;
        int Kept;
        bool Emptied;
    };
    // 99 and 4097 fall outside 100..4096 and leave the default 512 channels and their counts. 100
    // and 4096 resize and clear. 512 is the current size and keeps the counts.
    const Case cases[] = {{99, 512, false}, {4097, 512, false}, {100, 100, true}, {4096, 4096, true}, {512, 512, false}};
    for (const auto& c : cases) {
        TSpectrRecord r;
        Fill(r, 10, T0, 2);
        r.SetSize(c.Size);
        EXPECT_EQ(r.GetSize(), c.Kept) << c.Size;
        EXPECT_EQ(r.GetSpectrum().size(), static_cast<std::size_t>(c.Kept)) << c.Size;
        EXPECT_EQ(r.GetSpSum(), c.Emptied ? 0 : 2.0 * 512) << c.Size;
        EXPECT_EQ(r.GetSpectrum()[0], c.Emptied ? 0 : 2) << c.Size;
    }
}

TEST(Spectrum, IntervalRules)
{
    TSpectrRecord r;
    r.SetStartTime(T0);
    r.SetStopTime(T0 + 59.6 * Second);
    // 59.6 seconds rounds to 60 whole seconds.
    EXPECT_EQ(r.GetExpoSecondCount(), 60);
    EXPECT_NEAR(r.GetExpoTime(), 59.6 * Second, Microsecond);
    // A stop before the start is refused.
    r.SetStopTime(T0 - Second);
    EXPECT_EQ(r.GetStopTime(), T0 + 59.6 * Second);
    // SetExpoTime keeps the start and moves the stop.
    r.SetExpoTime(30 * Second);
    EXPECT_EQ(r.GetStopTime(), T0 + 30 * Second);
    EXPECT_EQ(r.GetExpoSecondCount(), 30);
    r.SetExpoTime(-Second);
    EXPECT_NEAR(r.GetExpoTime(), 30 * Second, Microsecond);
    // The derived counts take no assignment.
    r.SetExpoSecondCount(5);
    r.SetTrendSize(5);
    r.SetTrendCount(5);
    EXPECT_EQ(r.GetExpoSecondCount(), 30);
    // Without trend mode the trend size stays 0.
    EXPECT_EQ(r.GetTrendSize(), 0);
}

TEST(Spectrum, TrendSizeFollowsTheLimitAndTheQuantum)
{
    struct Case {
        double MaxSeconds;
        double QuantSeconds;
        bool Mode;
        int Size;
    };
    // With quantum 0 each second is a slot, so the size equals the limit in seconds. Quantum 2
    // halves it: 600/2 = 300, 1200/2 = 600. A 660-second limit turns trend mode off with size 0,
    // while 601 keeps it on.
    const Case cases[] = {
        {600, 0, true, 600}, {660, 0, false, 0}, {601, 0, true, 601}, {600, 2, true, 300}, {1200, 2, true, 600},
        {3, 0, true, 3},
    };
    for (const auto& c : cases) {
        TSpectrRecord r;
        // The quantum and mode are set before the limit, which then derives the size.
        r.SetQuantExpoTime(c.QuantSeconds * Second);
        r.SetTrendMode(true);
        r.SetMaxExpoTime(c.MaxSeconds * Second);
        EXPECT_EQ(r.GetTrendMode(), c.Mode) << c.MaxSeconds << "/" << c.QuantSeconds;
        EXPECT_EQ(r.GetTrendSize(), c.Size) << c.MaxSeconds << "/" << c.QuantSeconds;
    }
}

TEST(Spectrum, TrendOfThreeKeepsTheLastThreeSeconds)
{
    TSpectrRecord r;
    r.SetSize(100);
    r.SetTrendMode(true);
    r.SetMaxExpoTime(3 * Second);
    ASSERT_EQ(r.GetTrendSize(), 3);
    // Four adds into three slots drop the first: 10 + 100 + 1000 = 1110 per channel, and 1110 ×
    // 100 = 111000 in total. The write index wraps to 4 mod 3 = 1.
    for (double v : {1.0, 10.0, 100.0, 1000.0})
        ASSERT_TRUE(r.AddOneSecSpectr(Channels(100, v)));
    EXPECT_EQ(r.GetSpectrum()[0], 1110);
    EXPECT_EQ(r.GetSpectrum()[99], 1110);
    EXPECT_EQ(r.GetSpSum(), 111000);
    EXPECT_EQ(r.GetTrendCount(), 3);
    EXPECT_EQ(r.GetTrendWrite(), 1);
}

TEST(Spectrum, TrendSumsMatchAPlainRecomputation)
{
    // A fixed seed keeps the run repeatable.
    std::mt19937 random(20240115);
    std::uniform_real_distribution<double> count(0, 1000);
    TSpectrRecord r;
    r.SetSize(257);
    r.SetTrendMode(true);
    r.SetMaxExpoTime(7 * Second);
    // Holds the last seven spectra as the reference for the window the record should sum.
    std::deque<std::vector<double>> last;
    for (int k = 0; k < 60; ++k) {
        std::vector<double> values(257);
        for (double& v : values)
            v = count(random);
        ASSERT_TRUE(r.AddOneSecSpectr(values));
        last.push_back(values);
        if (last.size() > 7)
            last.pop_front();
        double total = 0;
        for (std::size_t i = 0; i < 257; ++i) {
            double sum = 0;
            for (const auto& s : last)
                sum += s[i];
            // A relative tolerance allows floating-point rounding differences against the plain
            // sum.
            ASSERT_NEAR(r.GetSpectrum()[i], sum, 1e-9 * sum) << k << ":" << i;
            total += sum;
        }
        ASSERT_NEAR(r.GetSpSum(), total, 1e-9 * total) << k;
    }
}

TEST(Spectrum, OneSecondAddsNeedTrendModeAndEveryChannel)
{
    TSpectrRecord r;
    // Refused outside trend mode.
    EXPECT_FALSE(r.AddOneSecSpectr(Channels(512, 1)));
    r.SetTrendMode(true);
    r.SetMaxExpoTime(5 * Second);
    // Fewer channels than the size are refused and leave the trend untouched, while more are
    // taken.
    EXPECT_FALSE(r.AddOneSecSpectr({}));
    EXPECT_FALSE(r.AddOneSecSpectr(Channels(511, 1)));
    EXPECT_EQ(r.GetTrendCount(), 0);
    EXPECT_TRUE(r.AddOneSecSpectr(Channels(600, 1)));
}

TEST(Spectrum, FlyInTrendModeSlidesTheInterval)
{
    TSpectrRecord r;
    r.SetTrendMode(true);
    r.SetMaxExpoTime(3 * Second);
    TSpectrRecord second;
    for (int k = 1; k <= 5; ++k) {
        // Each flown record covers one second ending at T0 + k seconds, with every channel k.
        Fill(second, 1, T0 + k * Second, k);
        ASSERT_TRUE(r.FlySpectrRecord(second));
        EXPECT_EQ(r.GetStopTime(), T0 + k * Second) << k;
        EXPECT_EQ(r.GetExpoSecondCount(), std::min(k, 3)) << k;
        EXPECT_NEAR(r.GetStartTime(), T0 + (k - std::min(k, 3)) * Second, Microsecond) << k;
    }
    // Only the last three seconds remain: 3 + 4 + 5.
    EXPECT_EQ(r.GetSpectrum()[7], 3 + 4 + 5);
}

TEST(Spectrum, FlyWithALimitWeighsTheOlderContentDown)
{
    struct Case {
        const char* Name;
        double Seconds, Count;           // held before; 0 seconds: nothing held
        double OtherSeconds, OtherCount; // the record flown in, ending that long after T0
        double Channel;
        int ExpoSeconds;
    };
    // Held plus new beyond 60 seconds weighs the held counts by f: 50 + 20 = 70, f = 0.8, 10 × 0.8
    // + 1 = 9. A new record over the limit by itself replaces everything. Below the limit, 10 + 5
    // = 15 seconds, the counts simply add.
    const Case cases[] = {
        // f = 1 - 10/50 = 0.8.
        {"older weighed down", 50, 10, 20, 1, 10 * 0.8 + 1, 60},
        {"new record alone beyond the limit", 10, 10, 100, 2, 2, 60},
        {"nothing held to weigh", 0, 0, 100, 2, 2, 60},
        {"below the limit", 10, 1, 5, 1, 2, 15},
    };
    for (const auto& c : cases) {
        TSpectrRecord r;
        r.SetMaxExpoTime(60 * Second);
        if (c.Seconds > 0)
            Fill(r, c.Seconds, T0, c.Count);
        TSpectrRecord other;
        Fill(other, c.OtherSeconds, T0 + c.OtherSeconds * Second, c.OtherCount);
        ASSERT_TRUE(r.FlySpectrRecord(other)) << c.Name;
        EXPECT_NEAR(r.GetSpectrum()[0], c.Channel, CountPrecision) << c.Name;
        EXPECT_EQ(r.GetExpoSecondCount(), c.ExpoSeconds) << c.Name;
    }
}

TEST(Spectrum, FlyWithALimitKeepsTheLastStretchUpToTheLaterStop)
{
    TSpectrRecord r;
    r.SetMaxExpoTime(60 * Second);
    Fill(r, 50, T0, 10);
    TSpectrRecord fresh;
    Fill(fresh, 20, T0 + 20 * Second, 1);
    ASSERT_TRUE(r.FlySpectrRecord(fresh));
    // The interval runs back 60 seconds from the later stop: T0 + 20 − 60 = T0 − 40.
    EXPECT_EQ(r.GetStopTime(), T0 + 20 * Second);
    EXPECT_NEAR(r.GetStartTime(), T0 - 40 * Second, Microsecond);
    // The sum is cut to a whole number.
    EXPECT_NEAR(r.GetSpSum(), 9.0 * 512, 1.0);
    EXPECT_EQ(r.GetSpSum(), std::trunc(r.GetSpSum()));
}

TEST(Spectrum, PlainAccumulation)
{
    TSpectrRecord r;
    TSpectrRecord part;
    Fill(part, 10, T0, 3);
    // An empty record takes the first part's interval and counts.
    ASSERT_TRUE(r.AddSpectrRecord(part));
    EXPECT_EQ(r.GetSpectrum()[0], 3);
    EXPECT_EQ(r.GetExpoSecondCount(), 10);
    // The second part runs T0 + 20 to T0 + 30, so the span is T0 − 10 to T0 + 30.
    Fill(part, 10, T0 + 30 * Second, 4);
    ASSERT_TRUE(r.AddSpectrRecord(part));
    EXPECT_EQ(r.GetSpectrum()[0], 7);
    EXPECT_EQ(r.GetSpSum(), 7.0 * 512);
    // The interval spans both, gap included.
    EXPECT_EQ(r.GetExpoSecondCount(), 40);

    TSpectrRecord other;
    other.SetSize(1024);
    Fill(other, 10, T0, 1);
    // A different channel count is refused by both merges, and the counts stay as they were.
    EXPECT_FALSE(r.AddSpectrRecord(other));
    EXPECT_FALSE(r.FlySpectrRecord(other));
    EXPECT_EQ(r.GetSpectrum()[0], 7);
}

TEST(Spectrum, LimitBelowTheExposureScalesTheCountsDown)
{
    TSpectrRecord r;
    Fill(r, 100, T0, 10);
    // 100 seconds cut to 50 scales by 0.5: 10 becomes 5.
    r.SetMaxExpoTime(50 * Second);
    EXPECT_NEAR(r.GetSpectrum()[0], 5, CountPrecision);
    EXPECT_NEAR(r.GetSpSum(), 5.0 * 512, 512 * CountPrecision);
    // Zero or below is refused.
    r.SetMaxExpoTime(0);
    r.SetMaxExpoTime(-Second);
    // The earlier limit stays.
    EXPECT_EQ(r.GetMaxExpoTime(), 50 * Second);
    EXPECT_NEAR(r.GetSpectrum()[0], 5, CountPrecision);
}

// The scaled counts are a limit's worth, and so is their interval: the next
// record weighs them once, not a second time.
TEST(Spectrum, LimitBelowTheExposureCutsTheIntervalToIt)
{
    TSpectrRecord r;
    Fill(r, 100, T0, 100);  // 1 count a second
    // 100 counts over 100 seconds, cut to 60, leaves 60 counts over the last 60 seconds.
    r.SetMaxExpoTime(60 * Second);
    EXPECT_EQ(r.GetStopTime(), T0);
    EXPECT_NEAR(r.GetStartTime(), T0 - 60 * Second, Microsecond);
    EXPECT_EQ(r.GetExpoSecondCount(), 60);
    TSpectrRecord next;
    Fill(next, 10, T0 + 10 * Second, 10);
    // 60 + 10 = 70 seconds exceeds the limit, so f = 1 − 10/60 and 60 × 5/6 + 10 = 60. The start
    // slides to T0 − 50.
    ASSERT_TRUE(r.FlySpectrRecord(next));
    EXPECT_NEAR(r.GetSpectrum()[0], 60, CountPrecision);
    EXPECT_EQ(r.GetExpoSecondCount(), 60);
    EXPECT_NEAR(r.GetStartTime(), T0 - 50 * Second, Microsecond);
}

}  // namespace
