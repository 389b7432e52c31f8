/*
 * Checks three members of TSignalModel. SignalIndex looks a name up in any letter case and returns
 * 99 for an unknown name, even before any list exists. ClearValues zeroes the values and moments
 * of the Raw, Out, Inst and Avg frames but leaves EmulValues alone. ResetAverages sizes and
 * empties every averager, while a refused size still empties them and logs one message for each
 * averager.
 */
#include "signals/SignalModel.h"

#include "EventCapture.h"
#include "SignalFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Each;
using ::testing::ElementsAre;

TEST(SignalIndex, NamesIgnoreLetterCaseAndUnknownIsTheSpareSlot)
{
    TSignalModel model;
    EXPECT_EQ(model.SignalIndex("RAB"), 99) << "no list yet";
    for (const char* name : {"PLS", "RAB", "rn", "Rab"})
        AddSignal(model, name);
    const struct {
        const char* Name;
        // "RAB" and "Rab" are both in the list, and lookup returns the first, index 1; a prefix
        // such as "RA" does not match.
        int Index;
    } cases[] = {{"rab", 1}, {"RAB", 1}, {"RN", 2}, {"pls", 0}, {"TNK23", 99}, {"", 99}, {"RA", 99}};
    for (const auto& c : cases)
        EXPECT_EQ(model.SignalIndex(c.Name), c.Index) << c.Name;
}

TEST(ClearValues, ZeroesTheFourProcessingFramesOnly)
{
    TSignalModel model;
    TSignalValues* cleared[] = {&model.RawValues, &model.OutValues, &model.InstValues, &model.AvgValues};
    for (TSignalValues* frame : cleared) {
        frame->SetMoment(45000);
        frame->Set(0, 1);
        // Slot 99 is set as well, so clearing reaches the spare slot too.
        frame->Set(99, 2);
    }
    model.EmulValues.Set(5, 3);
    model.ClearValues();
    for (TSignalValues* frame : cleared) {
        EXPECT_EQ(frame->GetMoment(), 0);
        EXPECT_EQ(frame->Get(0), 0);
        EXPECT_EQ(frame->Get(99), 0);
    }
    EXPECT_EQ(model.EmulValues.Get(5), 3);
}

TEST(ResetAverages, SizesAndEmptiesEveryAverager)
{
    TakeEvents();
    TSignalModel model;
    for (const char* name : {"A", "B"})
        AddSignal(model, name, "READ", 5);
    model.Averagers[0]->Add(1);
    model.ResetAverages(60);
    for (int i : {0, 1}) {
        EXPECT_EQ(model.Averagers[static_cast<std::size_t>(i)]->GetSize(), 60);
        EXPECT_EQ(model.Averagers[static_cast<std::size_t>(i)]->GetValCount(), 0);
    }
    model.Averagers[1]->Add(1);
    // A size of 0 is refused, so the size stays at 60, yet the averager is still emptied.
    model.ResetAverages(0);
    EXPECT_EQ(model.Averagers[1]->GetSize(), 60);
    EXPECT_EQ(model.Averagers[1]->GetValCount(), 0);
    const auto events = TakeEvents();
    EXPECT_EQ(events.size(), 2u) << "one message for each averager";
    EXPECT_THAT(events, Each(std::string("Ошибка: Нельзя устанавливать размер среднего менше чем 2.")));
}
