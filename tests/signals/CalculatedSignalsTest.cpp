/*
 * Checks CalcWorks, which derives the RAB and RN flags and the _PLSZ setpoint from averaged and
 * instantaneous values and feeds READ signals into their moving averages. The fixture builds a
 * model with PLS, TNK23, RAB, RN and _PLSZ and a MinPLS of 2, and Cycle runs TranslateIn then
 * CalcWorks as one control-thread pass. A failed pass returns false and leaves one event with the
 * CalcWorks fault text, which TakeEvents drains.
 */
#include "signals/CalculatedSignals.h"

#include "EventCapture.h"
#include "SignalFixture.h"
#include "signals/Calibration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using ::testing::ElementsAre;

namespace {

const char* const calcWorksFault = "!!! Ошибка в функции CalcWorks() !!!";

class CalcWorksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left by earlier tests are drained so each test sees only its own.
        TakeEvents();
        Pls = AddSignal(Model, "PLS");
        Tnk = AddSignal(Model, "TNK23");
        Rab = AddSignal(Model, "RAB", "");
        Rn = AddSignal(Model, "RN", "");
        Plsz = AddSignal(Model, "_PLSZ", "WRITE");
        // RAB compares against this threshold: PLS 2.0 gives 0, 2.1 gives 1.
        Model.MinPLS = 2.0;
    }
    // One cycle as the control thread runs it, from raw values on.
    bool Cycle()
    {
        return TranslateIn(Model) && CalcWorks(Model);
    }
    TSignalModel Model;
    int Pls = 0, Tnk = 0, Rab = 0, Rn = 0, Plsz = 0;
};

}  // namespace

TEST_F(CalcWorksTest, FlagsFromTheAveragedValues)
{
    const struct {
        double Pls, Tnk, Rab, Rn;
    } cases[] = {
        {2.0, 5.0, 0, 0}, {2.0, 0.01, 0, 0}, {2.1, 0.0, 1, 0}, {2.1, 0.01, 1, 1}, {2.1, -3, 1, 0},
    };
    for (const auto& c : cases) {
        Model.RawValues.Set(Pls, c.Pls);
        Model.RawValues.Set(Tnk, c.Tnk);
        ASSERT_TRUE(Cycle());
        EXPECT_EQ(Model.AvgValues.Get(Rab), c.Rab) << c.Pls << " " << c.Tnk;
        EXPECT_EQ(Model.AvgValues.Get(Rn), c.Rn) << c.Pls << " " << c.Tnk;
        EXPECT_EQ(Model.RabValue.load(), c.Rab);
        EXPECT_EQ(Model.RnValue.load(), c.Rn);
        EXPECT_EQ(Model.InstValues.Get(Rn), 0) << "the instantaneous RN is never computed";
    }
}

TEST_F(CalcWorksTest, InstantaneousAndAveragedRabDiffer)
{
    // With an averager of size 2 the raw values 1 and 3 average to 2: the last instantaneous PLS 3
    // sets the instantaneous RAB to 1, while the averaged PLS 2 does not exceed MinPLS and leaves
    // the averaged RAB at 0.
    Model.Averagers[static_cast<std::size_t>(Pls)]->SetSize(2);
    for (double raw : {1.0, 3.0}) {
        Model.RawValues.Set(Pls, raw);
        ASSERT_TRUE(Cycle());
    }
    EXPECT_EQ(Model.InstValues.Get(Rab), 1);
    EXPECT_EQ(Model.AvgValues.Get(Rab), 0);
    EXPECT_EQ(Model.AvgValues.Get(Pls), 2);
}

TEST_F(CalcWorksTest, UnsmoothedAndUnaveragedSignals)
{
    // g2 is still averaged (10 and 20 give 15) while its period value is the last raw 20; G_1T1 is
    // never averaged.
    const int g2 = AddSignal(Model, "g2", "READ", 3);
    const int g1t1 = AddSignal(Model, "G_1T1", "READ", 3);
    for (double raw : {10.0, 20.0}) {
        Model.RawValues.Set(g2, raw);
        Model.RawValues.Set(g1t1, raw);
        ASSERT_TRUE(Cycle());
    }
    EXPECT_EQ(Model.AvgValues.Get(g2), 20);
    EXPECT_EQ(Model.Averagers[static_cast<std::size_t>(g2)]->GetAverage(), 15);
    // Not averaged, yet its period record carries its instantaneous value.
    EXPECT_EQ(Model.AvgValues.Get(g1t1), 20);
    EXPECT_EQ(Model.Averagers[static_cast<std::size_t>(g1t1)]->GetValCount(), 0);
    EXPECT_EQ(Model.InstValues.Get(g1t1), 20);
}

TEST_F(CalcWorksTest, EachAveragedSignalAddsOneValuePerCycle)
{
    Model.Averagers[static_cast<std::size_t>(Pls)]->SetSize(10);
    Model.Averagers[static_cast<std::size_t>(Rab)]->SetSize(10);
    for (int cycle = 0; cycle < 3; ++cycle)
        ASSERT_TRUE(Cycle());
    EXPECT_EQ(Model.Averagers[static_cast<std::size_t>(Pls)]->GetValCount(), 3);
    // RAB is computed, not read, so its averager gets no values.
    EXPECT_EQ(Model.Averagers[static_cast<std::size_t>(Rab)]->GetValCount(), 0) << "not a READ signal";
}

TEST_F(CalcWorksTest, SetpointReachesAllThreeFramesOnTheNextPass)
{
    ASSERT_TRUE(Cycle());
    // A setpoint set after a pass appears in none of the three frames until the next pass writes
    // it to all of them and stamps the averaged frame with a current moment.
    Model.SetpointPLSZ = 1.62;
    for (const TSignalValues* frame : {&Model.AvgValues, &Model.InstValues, &Model.OutValues})
        EXPECT_EQ(frame->Get(Plsz), 0);
    const TDateTime before = Now();
    ASSERT_TRUE(Cycle());
    for (const TSignalValues* frame : {&Model.AvgValues, &Model.InstValues, &Model.OutValues})
        EXPECT_EQ(frame->Get(Plsz), 1.62);
    EXPECT_GE(Model.AvgValues.GetMoment(), before);
}

TEST_F(CalcWorksTest, WithoutPlsAndTnk23TheFlagsComeFromTheSpareSlot)
{
    TSignalModel model;
    AddSignal(model, "T1");
    model.MinPLS = 1;
    // Every absent name shares slot 99: "G2" copies the instantaneous 4 there,
    // "PLS" reads it, "RAB" writes 1 there, "TNK23" reads that 1.
    model.InstValues.Set(TSignalModel::SpareIndex, 4);
    ASSERT_TRUE(CalcWorks(model));
    EXPECT_EQ(model.RabValue.load(), 1);
    EXPECT_EQ(model.RnValue.load(), 1);
}

TEST_F(CalcWorksTest, MissingAveragerIsAFaultAfterTheEarlierSlots)
{
    const int g2 = AddSignal(Model, "G2");
    // With TNK23's averager gone the pass fails: PLS, earlier in order, is already averaged to 3,
    // while G2 and the frame's moment stay 0.
    Model.Averagers[static_cast<std::size_t>(Tnk)].reset();
    Model.RawValues.Set(Pls, 3);
    Model.RawValues.Set(g2, 7);
    ASSERT_TRUE(TranslateIn(Model));
    EXPECT_FALSE(CalcWorks(Model));
    EXPECT_THAT(TakeEvents(), ElementsAre(calcWorksFault));
    EXPECT_EQ(Model.AvgValues.Get(Pls), 3);
    EXPECT_EQ(Model.AvgValues.Get(g2), 0);
    EXPECT_EQ(Model.AvgValues.GetMoment(), 0);
}

TEST_F(CalcWorksTest, ValueThatIsNotFiniteNeverEntersAnAverage)
{
    Model.Averagers[static_cast<std::size_t>(Pls)]->SetSize(3);
    Model.InstValues.Set(Pls, 2);
    ASSERT_TRUE(CalcWorks(Model));
    // NaN and infinity each fail the pass without entering the average, so it holds only 2 and 4
    // and comes out as 3.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        Model.InstValues.Set(Pls, bad);
        EXPECT_FALSE(CalcWorks(Model));
        EXPECT_THAT(TakeEvents(), ElementsAre(calcWorksFault));
    }
    Model.InstValues.Set(Pls, 4);
    ASSERT_TRUE(CalcWorks(Model));
    EXPECT_EQ(Model.AvgValues.Get(Pls), 3);
}
