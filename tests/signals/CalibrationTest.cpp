/*
 * Checks Interpolate on calibration tables both by a scan over the points in the order given and
 * by a search over points that UpdateAscending has marked as ascending, and checks that the two
 * agree exactly on large random tables. It also covers the cases with no usable table, infinite or
 * NaN input, and the largest usable table. The TranslateIn tests use a fixture model with PLS at
 * index 0 and RAB at index 1. They check the RAB flag against MinPLS, which signals get
 * translated, the spare slot used when PLS is missing, and how a value that is no number stays
 * confined to its own signal and is logged once per spell.
 */
#include "signals/Calibration.h"

#include "EventCapture.h"
#include "SignalFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using ::testing::ElementsAre;

namespace {

// Infinity and NaN inputs, used for the edge cases of Interpolate and RabFlag.
constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

// One table together with the pairs of input x and expected output that it must give.
struct TInterpolationCase {
    const char* What;
    TCalibrTable Table;
    std::vector<std::pair<double, double>> InOut;
};

}  // namespace

TEST(Interpolate, TablesOfCases)
{
    // Worked example for "three points": x = 5 lies between (0,4) and (10,14), giving 4 + 0.5*10 =
    // 9. x = 25 extends the last segment, giving 14 + 1.5*20 = 44. x = -5 extends the first
    // segment, giving -1. Where AVal ties, the first tied point is used: for (0,5),(0,7),(10,15)
    // at x = -5 the slope of (0,5)-(10,15) gives 0.
    const std::vector<TInterpolationCase> cases = {
        {"pass-through", Table({{0, 0}, {100, 100}}), {{37.5, 37.5}, {-10, -10}, {250, 250}}},
        {"three points", Table({{0, 4}, {10, 14}, {20, 34}}), {{5, 9}, {15, 24}, {25, 44}, {-5, -1}, {20, 34}}},
        {"same points unordered", Table({{20, 34}, {0, 4}, {10, 14}}), {{5, 9}, {15, 24}, {25, 44}, {-5, -1}}},
        {"first exact match wins", Table({{0, 1}, {10, 2}, {10, 3}}), {{10, 2}, {12, 2.2}, {5, 1.5}}},
        {"first exact match, unordered", Table({{10, 2}, {0, 1}, {10, 3}}), {{10, 2}, {12, 2.2}, {5, 1.5}}},
        {"all AVal equal", Table({{5, 7}, {5, 9}, {5, 11}}), {{6, 7}, {4, 7}, {5, 7}}},
        {"one point", Table({{3, 8}}), {{3, 8}, {-100, 8}, {1e9, 8}, {notANumber, 8}}},
        {"two equal AVal", Table({{2, 1}, {2, 5}}), {{2, 1}, {0, 1}, {7, 1}}},
        {"tie at the upper end", Table({{0, 0}, {10, 10}, {10, 20}}), {{12, 12}}},
        {"tie at the lower end", Table({{0, 5}, {0, 7}, {10, 15}}), {{-5, 0}}},
        {"empty", Table({}), {{0, 0}, {42, 0}}},
        {"infinite x", Table({{0, 4}, {10, 14}, {20, 34}}), {{inf, inf}, {-inf, -inf}}},
    };
    // Each case by the scan, then (where the points ascend) by the search.
    for (const auto& c : cases) {
        // The copy is marked only if its AVal never decrease, so the unordered tables are scanned
        // on both passes.
        TCalibrTable marked = c.Table;
        UpdateAscending(marked);
        // The unmarked table as built is run first, then the marked copy; the message tells which
        // path failed.
        for (const TCalibrTable* t : {&c.Table, static_cast<const TCalibrTable*>(&marked)})
            for (const auto& [x, expected] : c.InOut)
                EXPECT_DOUBLE_EQ(Interpolate(x, t), expected)
                    << c.What << ", x = " << x << (t->Ascending ? ", searched" : ", scanned");
    }
}

// EXPECT_EQ demands bit-identical results, so the search must pick the same segment as the scan,
// ties included.
TEST(Interpolate, SearchAndScanAgreeOnLargeTables)
{
    // A fixed seed makes each run draw the same tables and probes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1000, 1000);
    for (int round = 0; round < 20; ++round) {
        TCalibrTable sorted;
        // Point counts run from 3 up to 3 + 19*25 = 478 over the 20 rounds.
        sorted.PointCount = 3 + round * 25;
        std::vector<double> a(static_cast<std::size_t>(sorted.PointCount));
        for (double& v : a)
            v = std::round(value(random));  // rounded, so that equal AVal occur
        std::sort(a.begin(), a.end());
        for (std::size_t k = 0; k < a.size(); ++k) {
            sorted.AVal[k] = a[k];
            sorted.FVal[k] = value(random);
        }
        TCalibrTable searched = sorted;
        UpdateAscending(searched);
        ASSERT_TRUE(searched.Ascending);
        for (int probe = 0; probe < 200; ++probe) {
            // Every fourth probe is an exact AVal of the table. The others fall on quarter steps
            // in ±1200, which reaches past the ±1000 range of the points and so exercises
            // extrapolation too.
            const double x = probe % 4 == 0 ? a[static_cast<std::size_t>(probe) % a.size()]
                                             : std::round(value(random) * 1.2 * 4) / 4;
            EXPECT_EQ(Interpolate(x, &searched), Interpolate(x, &sorted)) << "x = " << x;
        }
    }
}

TEST(Interpolate, OrderIsNotedOnlyForAscendingNumbers)
{
    // Each table paired with the Ascending value UpdateAscending must give it.
    const struct {
        TCalibrTable Table;
        bool Ascending;
    } cases[] = {
        {Table({{0, 0}, {5, 1}, {5, 2}, {9, 3}}), true}, {Table({}), true},
        {Table({{0, 0}, {9, 1}, {5, 2}}), false},        {Table({{0, 0}, {notANumber, 1}, {5, 2}}), false},
    };
    for (const auto& c : cases) {
        TCalibrTable t = c.Table;
        UpdateAscending(t);
        EXPECT_EQ(t.Ascending, c.Ascending) << t.PointCount << " points";
    }
    // A table whose AVal are all NaN must give NaN, not one of its FVal values.
    const TCalibrTable noNumbers = Table({{notANumber, 1}, {notANumber, 2}, {notANumber, 3}});
    EXPECT_TRUE(std::isnan(Interpolate(4, &noNumbers)));
}

// A null table, PointCount equal to Capacity and a negative PointCount all give 0, as an empty
// table does.
TEST(Interpolate, NoUsableTableGivesZero)
{
    TCalibrTable full;
    full.PointCount = TCalibrTable::Capacity;
    TCalibrTable negative;
    negative.PointCount = -3;
    for (const TCalibrTable* t : {static_cast<const TCalibrTable*>(nullptr), static_cast<const TCalibrTable*>(&full),
                                 static_cast<const TCalibrTable*>(&negative)})
        EXPECT_EQ(Interpolate(12, t), 0);
}

TEST(Interpolate, LargestUsableTable)
{
    TCalibrTable t;
    // Capacity - 1 points is the largest table that still interpolates. With FVal = 2*AVal, 254.25
    // gives 508.5, and 600, beyond the last point, is extrapolated to 1200.
    t.PointCount = TCalibrTable::Capacity - 1;
    for (int k = 0; k < t.PointCount; ++k) {
        t.AVal[static_cast<std::size_t>(k)] = k;
        t.FVal[static_cast<std::size_t>(k)] = 2.0 * k;
    }
    EXPECT_DOUBLE_EQ(Interpolate(254.25, &t), 508.5);
    EXPECT_DOUBLE_EQ(Interpolate(600, &t), 1200);
}

// Unlike the one-point table, which returns its FVal for NaN, tables of two or more points pass
// NaN through.
TEST(Interpolate, NotANumberGivesNotANumber)
{
    for (const TCalibrTable& t : {Table({{0, 0}, {100, 100}}), Table({{0, 4}, {10, 14}, {20, 34}})})
        EXPECT_TRUE(std::isnan(Interpolate(notANumber, &t)));
}

namespace {

class TranslateInTest : public ::testing::Test {
protected:
    // Drains the event ring first so that each test sees only its own events.
    void SetUp() override
    {
        TakeEvents();
        Pls = AddSignal(Model, "PLS");
        // RAB has an empty direction.
        Rab = AddSignal(Model, "RAB", "");
        Model.MinPLS = 2.0;
    }
    TSignalModel Model;
    int Pls = 0, Rab = 0;
};

}  // namespace

// The flag is 1 only when PLS is strictly above MinPLS: 2.0 gives 0, 2.0000001 gives 1. It is
// written both to InstValues at RAB and to RabValue.
TEST_F(TranslateInTest, RabOnlyAboveTheThreshold)
{
    const struct {
        double Pls;
        double Rab;
    } cases[] = {{2.0, 0}, {2.0000001, 1}, {1.5, 0}, {-1e6, 0}, {1e6, 1}};
    for (const auto& c : cases) {
        Model.RawValues.Set(Pls, c.Pls);
        ASSERT_TRUE(TranslateIn(Model));
        EXPECT_EQ(Model.InstValues.Get(Rab), c.Rab) << "PLS " << c.Pls;
        EXPECT_EQ(Model.RabValue.load(), c.Rab);
    }
    // A NaN PLS counts as not above the threshold, while +inf counts as above.
    EXPECT_EQ(RabFlag(notANumber, 2.0), 0);
    EXPECT_EQ(RabFlag(inf, 2.0), 1);
}

// "read" in lower case is translated through the pass-through table (40 gives 40). The WRITE
// signal and the unnamed signal keep their earlier -1, and InstValues receives a fresh moment.
TEST_F(TranslateInTest, OnlyNamedReadSignalsInAnyLetterCase)
{
    Model.SignalSet[static_cast<std::size_t>(Pls)].Direction = "read";
    const int written = AddSignal(Model, "_PLSZ", "WRITE");
    const int unnamed = AddSignal(Model, "");
    // Gives the unnamed signal a table of its own, so that it is skipped for lacking a name, not
    // for lacking a table.
    Model.SignalSet[static_cast<std::size_t>(unnamed)].Calibr = Table({{0, 1}, {1, 2}});
    for (int i : {Pls, written, unnamed}) {
        Model.RawValues.Set(i, 40);
        Model.InstValues.Set(i, -1);
    }
    const TDateTime before = Now();
    ASSERT_TRUE(TranslateIn(Model));
    EXPECT_EQ(Model.InstValues.Get(Pls), 40);
    EXPECT_EQ(Model.InstValues.Get(written), -1);
    EXPECT_EQ(Model.InstValues.Get(unnamed), -1);
    EXPECT_GE(Model.InstValues.GetMoment(), before);
}

// This model has no PLS or RAB, so both names resolve to the spare slot. Its 0.7 exceeds MinPLS
// 0.5, and the flag 1 then overwrites the value it was computed from.
TEST_F(TranslateInTest, NoPlsConfiguredUsesTheSpareSlot)
{
    TSignalModel model;
    AddSignal(model, "T1");
    model.MinPLS = 0.5;
    model.InstValues.Set(TSignalModel::SpareIndex, 0.7);
    ASSERT_TRUE(TranslateIn(model));
    EXPECT_EQ(model.RabValue.load(), 1);
    EXPECT_EQ(model.InstValues.Get(TSignalModel::SpareIndex), 1);
}

// A value that is no number, from the device or out of the table's range,
// fails its own signal only: it keeps its last value, the others go on, and
// the event log names it once per spell.
TEST_F(TranslateInTest, ValueThatIsNoNumberFailsItsOwnSignalOnly)
{
    const int bad = AddSignal(Model, "AR1");
    const int later = AddSignal(Model, "T1");
    // A raw 0.5 maps to 5e9, which becomes the kept value. A raw 1e308 maps far beyond the double
    // range, giving INF.
    Model.SignalSet[static_cast<std::size_t>(bad)].Calibr = Table({{0, 0}, {1, 1e10}});
    Model.RawValues.Set(bad, 0.5);
    ASSERT_TRUE(TranslateIn(Model));
    const double kept = Model.InstValues.Get(bad);
    struct Case {
        double raw;
        const char* shown;
    };
    for (const Case c : {Case{notANumber, "NAN"}, Case{inf, "INF"}, Case{-inf, "-INF"}, Case{1e308, "INF"}}) {
        SCOPED_TRACE(c.shown);
        Model.RawValues.Set(bad, c.raw);
        // Three cycles within one spell still give only one event, while PLS and the later signal
        // keep updating.
        for (int cycle = 0; cycle < 3; ++cycle) {
            Model.RawValues.Set(Pls, 3 + cycle);
            Model.RawValues.Set(later, 5 + cycle);
            EXPECT_TRUE(TranslateIn(Model));
            EXPECT_EQ(Model.InstValues.Get(Pls), 3 + cycle);
            EXPECT_EQ(Model.InstValues.Get(later), 5 + cycle);
            EXPECT_EQ(Model.InstValues.Get(bad), kept);
        }
        EXPECT_THAT(TakeEvents(), ElementsAre(std::string("!!! Сигнал AR1 дает ") + c.shown +
                                              " вместо числа, хранится прежнее значение !!!"));
        // A number again ends the spell; the next one is named again.
        Model.RawValues.Set(bad, 0.5);
        // A raw 0.5 maps again to 5e9, so the ending of the spell shows only through the next
        // event.
        EXPECT_TRUE(TranslateIn(Model));
        EXPECT_EQ(Model.InstValues.Get(bad), kept);
    }
    // After the last spell ends with a number, nothing further is logged.
    EXPECT_TRUE(TakeEvents().empty());
}
