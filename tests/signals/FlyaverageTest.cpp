/*
 * Checks TFlyAverage, a running average over a ring of the last Size values. Offer hands it a
 * value with SetNewData followed by SetAccepted(true), which adds that value once; Fill calls Add
 * directly. The tests cover the defaults, averaging before and after the ring fills, resizing,
 * refused sizes, the standard deviation, the maximum and the running sum over many wraps. They
 * also cover read-index errors, setters of derived values that have no effect, and Reset. The
 * exact error texts are compared against what the averager writes to the event ring.
 */
#include "signals/Flyaverage.h"

#include "EventCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using ::testing::ElementsAre;

namespace {

// The exact texts the averager logs for a refused size and for a read index outside the window.
const std::string sizeError = "Ошибка: Нельзя устанавливать размер среднего менше чем 2.";
const std::string readIndexError = "Ошибка: Индекс чтения должен быть в пределах от 0 до Size.";

// Acceptance is what adds NewData to the window; the average then includes it.
double Offer(TFlyAverage& a, double x)
{
    a.SetNewData(x);
    a.SetAccepted(true);
    return a.GetAverage();
}

void Fill(TFlyAverage& a, std::initializer_list<double> values)
{
    for (double x : values)
        a.Add(x);
}

class FlyAverage : public ::testing::Test {
protected:
    void SetUp() override { TakeEvents(); }
    TFlyAverage A;
};

}  // namespace

TEST_F(FlyAverage, StartsEmptyWithAWindowOfTen)
{
    EXPECT_EQ(A.GetSize(), 10);
    EXPECT_EQ(A.GetValCount(), 0);
    EXPECT_EQ(A.GetAverage(), 0);
    EXPECT_EQ(A.GetMax(), 0);
    EXPECT_EQ(A.GetReadVal(), 0);
    EXPECT_FALSE(A.GetAccepted());
}

// Window 3: the averages are 1, 1.5 and 2, then (2+3+4)/3 = 3 once 1 drops out. Four writes into
// three slots leave WriteIndex at 4 mod 3 = 1.
TEST_F(FlyAverage, MeanOfTheValuesSoFarThenOfTheLastSize)
{
    A.SetSize(3);
    std::vector<double> averages;
    for (double x : {1.0, 2.0, 3.0, 4.0})
        averages.push_back(Offer(A, x));
    EXPECT_THAT(averages, ElementsAre(1, 1.5, 2, 3));
    EXPECT_EQ(A.GetValCount(), 3);
    EXPECT_EQ(A.GetTotalSum(), 9);
    EXPECT_DOUBLE_EQ(A.GetSigma(), 3);  // square root of |TotalSum| after each Add
    EXPECT_EQ(A.GetWriteIndex(), 1);
}

// Accepting the same NewData again, even after SetAccepted(false), adds nothing more; only a new
// SetNewData followed by acceptance adds.
TEST_F(FlyAverage, AValueOfferedOnceIsAddedOnce)
{
    A.SetNewData(4);
    A.SetAccepted(true);
    A.SetAccepted(true);
    A.SetAccepted(false);  // does not clear
    A.SetAccepted(true);
    EXPECT_EQ(A.GetValCount(), 1);
    EXPECT_TRUE(A.GetAccepted());
    Offer(A, 6);
    EXPECT_EQ(A.GetValCount(), 2);
    EXPECT_EQ(A.GetAverage(), 5);
}

// Setting the current size keeps the values, while another size empties the window, so the next
// Add returns 7 alone.
TEST_F(FlyAverage, OnlyAnotherSizeEmptiesTheWindow)
{
    A.SetSize(4);
    Fill(A, {1, 2});
    A.SetSize(4);
    EXPECT_EQ(A.GetValCount(), 2);
    A.SetSize(5);
    EXPECT_EQ(A.GetSize(), 5);
    EXPECT_EQ(A.GetValCount(), 0);
    EXPECT_EQ(A.GetTotalSum(), 0);
    EXPECT_EQ(A.Add(7), 7);
}

// A window of one: Add returns the value itself, and the write index stays at slot 0.
TEST_F(FlyAverage, WindowOfOneHoldsTheLastValue)
{
    A.SetSize(1);
    for (double x : {5.0, -2.0, 8.5}) {
        EXPECT_EQ(A.Add(x), x);
        EXPECT_EQ(A.GetValCount(), 1);
        EXPECT_EQ(A.GetWriteIndex(), 0);
    }
}

// Sizes 0 and -5 each log one message and leave the size and the values unchanged.
TEST_F(FlyAverage, SizeBelowOneIsRefusedWithTheMessage)
{
    A.SetSize(3);
    Fill(A, {1, 2});
    for (int n : {0, -5}) {
        A.SetSize(n);
        EXPECT_EQ(A.GetSize(), 3);
        EXPECT_EQ(A.GetValCount(), 2);
    }
    EXPECT_THAT(TakeEvents(), ElementsAre(sizeError, sizeError));
}

// With 1..6 the mean is 3.5, the squared deviations sum to 17.5, and 17.5/5 = 3.5, so the divisor
// is n - 1. A positive SetSigma is ignored, leaving sqrt(TotalSum 21), while a negative one sets
// Sigma to CalcSKO.
TEST_F(FlyAverage, StandardDeviationNeedsSixValues)
{
    Fill(A, {1, 2, 3, 4, 5});
    EXPECT_EQ(A.CalcSKO(), 0);
    A.Add(6);
    EXPECT_DOUBLE_EQ(A.CalcSKO(), std::sqrt(3.5));
    A.SetSigma(2);  // ignored
    EXPECT_DOUBLE_EQ(A.GetSigma(), std::sqrt(21.0));
    A.SetSigma(-1);
    EXPECT_DOUBLE_EQ(A.GetSigma(), std::sqrt(3.5));
}

// {9,1,2,3} in window 3 pushes out the 9, giving 3. All-negative values with unfilled slots give
// -2, so the empty slots do not count as 0.
TEST_F(FlyAverage, MaximumOfTheWindowWhateverItsPosition)
{
    struct Case {
        int Size;
        std::vector<double> Values;
        double Max;
    };
    for (const Case& c : {Case{3, {3, 9, 4}, 9}, Case{3, {3, 4, 9}, 9}, Case{3, {9, 1, 2, 3}, 3},
                          Case{5, {-4, -2, -7}, -2}}) {
        TFlyAverage a;
        a.SetSize(c.Size);
        for (double x : c.Values)
            a.Add(x);
        EXPECT_EQ(a.GetMax(), c.Max) << "window of " << c.Size << ", " << c.Values.size() << " values";
    }
}

// The last seven values are i = 994..1000, whose remainders mod 13 are 6..12, summing to 63 with
// an average of 9.
TEST_F(FlyAverage, RunningSumFollowsTheWindowOverManyWraps)
{
    A.SetSize(7);
    for (int i = 1; i <= 1000; ++i)
        A.Add(i % 13);
    double expected = 0;
    for (int i = 994; i <= 1000; ++i)
        expected += i % 13;
    EXPECT_DOUBLE_EQ(A.GetTotalSum(), expected);
    EXPECT_DOUBLE_EQ(A.GetAverage(), expected / 7);
}

// An out-of-range index is stored as given and reads 0, with one message for each change; setting
// the same index again stays silent.
TEST_F(FlyAverage, ReadIndexOutsideTheWindowIsReportedAndReadsZero)
{
    A.SetSize(3);
    Fill(A, {4, 5, 6});
    A.SetReadIndex(2);
    EXPECT_EQ(A.GetReadVal(), 6);
    for (int i : {3, -1, 1000000}) {
        A.SetReadIndex(i);
        EXPECT_EQ(A.GetReadIndex(), i);
        EXPECT_EQ(A.GetReadVal(), 0);
    }
    EXPECT_THAT(TakeEvents(), ElementsAre(readIndexError, readIndexError, readIndexError));
    A.SetReadIndex(1000000);  // unchanged: no second message
    EXPECT_TRUE(TakeEvents().empty());
}

// After 2 and 4, every derived setter is ignored: WriteIndex 2, average 3, sum 6, count 2. The
// default read index 0 reads the first value, 2.
TEST_F(FlyAverage, DerivedPropertiesCannotBeAssigned)
{
    Fill(A, {2, 4});
    A.SetWriteIndex(7);
    A.SetReadVal(1);
    A.SetAverage(100);
    A.SetTotalSum(100);
    A.SetValCount(9);
    EXPECT_EQ(A.GetWriteIndex(), 2);
    EXPECT_EQ(A.GetAverage(), 3);
    EXPECT_EQ(A.GetTotalSum(), 6);
    EXPECT_EQ(A.GetValCount(), 2);
    EXPECT_EQ(A.GetReadVal(), 2);
}

// Sigma remains sqrt(5), taken from the TotalSum of 5 before Reset.
TEST_F(FlyAverage, ResetForgetsValuesButKeepsNewDataAndSigma)
{
    A.SetNewData(5);
    A.SetAccepted(true);
    A.Reset();
    EXPECT_EQ(A.GetValCount(), 0);
    EXPECT_EQ(A.GetAverage(), 0);
    EXPECT_FALSE(A.GetAccepted());
    EXPECT_EQ(A.GetNewData(), 5);
    EXPECT_DOUBLE_EQ(A.GetSigma(), std::sqrt(5.0));
}
