/*
 * Checks the two SQL texts built from a signal set: the last_state UPDATE of instant values, and
 * the pu_data REPLACE of averaged values keyed by the minute. The signal count limits how many
 * signals are read.
 */
#include "db/RecordStatements.h"

#include <gtest/gtest.h>

namespace {

std::vector<TSignalSet> Signals(const std::vector<std::pair<std::string, std::string>>& namesAndDirections)
{
    std::vector<TSignalSet> set;
    for (const auto& [name, direction] : namesAndDirections) {
        TSignalSet s;
        s.SignalName = name;
        s.Direction = direction;
        set.push_back(s);
    }
    return set;
}

struct RecordStatementsTest : ::testing::Test {
    void Fill(const std::vector<double>& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            Inst.Set(static_cast<int>(i), values[i]);
            // Averages are a tenth of the instant values, so each statement visibly takes its
            // numbers from its own source: 12.5 gives 1.25.
            Avg.Set(static_cast<int>(i), values[i] / 10);
        }
    }
    TSignalValues Inst, Avg;
    // This is 59.9 s into 14:03, so the expected '14:03:00' shows the moment truncated to the
    // minute, not rounded.
    const TDateTime Moment = EncodeDateTime({2013, 12, 10, 14, 3, 59, 900});
};

TEST_F(RecordStatementsTest, WriteSignalsAndEmptyNamesAreLeftOutOfTheState)
{
    // Directions write and Write are both left out of the UPDATE, while an empty direction counts
    // as read. The empty name is dropped from both statements, but write signals stay in the
    // REPLACE.
    auto set = Signals({{"G_1T1", "READ"}, {"_PLSZ", "write"}, {"", "READ"}, {"MAX_UKS", ""},
                        {"_PLSZ2", "Write"}, {"RAB", "READ"}});
    Fill({12.5, 1.65, 3, 0.75, 1.7, -2});
    EXPECT_EQ(BuildStateUpdate(set, 6, Inst),
              "UPDATE last_state SET RecMoment=Now(), `G_1T1`=12.5, `MAX_UKS`=0.75, `RAB`=-2");
    EXPECT_EQ(BuildPeriodReplace(set, 6, Avg, Moment),
              "REPLACE into pu_data (RecMoment , `G_1T1`, `_PLSZ`, `MAX_UKS`, `_PLSZ2`, `RAB`) "
              "VALUES( '2013-12-10 14:03:00' , 1.25, 0.165, 0.075, 0.17, -0.2)");
}

TEST_F(RecordStatementsTest, OnlyTheCountedSignalsAppear)
{
    auto set = Signals({{"PLS", "READ"}, {"RAB", "READ"}});
    Fill({1, 2});
    EXPECT_EQ(BuildStateUpdate(set, 1, Inst), "UPDATE last_state SET RecMoment=Now(), `PLS`=1");
    // A count of 5 over a set of two gives just the two signals.
    EXPECT_EQ(BuildStateUpdate(set, 5, Inst), "UPDATE last_state SET RecMoment=Now(), `PLS`=1, `RAB`=2");
    EXPECT_EQ(BuildPeriodReplace(set, 0, Avg, Moment), "REPLACE into pu_data (RecMoment ) VALUES( '2013-12-10 14:03:00' )");
}

TEST_F(RecordStatementsTest, OnlyWriteSignalsLeaveTheUpdateOpen)
{
    auto set = Signals({{"_PLSZ", "WRITE"}});
    EXPECT_EQ(BuildStateUpdate(set, 1, Inst), "UPDATE last_state SET RecMoment=Now(), ");
}

TEST_F(RecordStatementsTest, EachCycleWritesTheRowOfItsOwnMinute)
{
    auto set = Signals({{"PLS", "READ"}});
    Fill({15});
    const TDateTime next = EncodeDateTime({2013, 12, 10, 14, 4, 0, 100});
    EXPECT_EQ(BuildPeriodReplace(set, 1, Avg, Moment), "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '2013-12-10 14:03:00' , 1.5)");
    EXPECT_EQ(BuildPeriodReplace(set, 1, Avg, next), "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '2013-12-10 14:04:00' , 1.5)");
}

}  // namespace
