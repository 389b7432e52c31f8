// The "Задания" page on the test server: the task shown, and "Установить".
#include "WindowDbFixture.h"

#include "CommaLocale.h"
#include "window/ControlPage.h"

#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ControlPageTest : public ::testing::Test, public TWindowDbFixture {
protected:
    TControlPage& Page() { return *Form().TabSheetControl; }
    void Set(const char* text)
    {
        Page().EditPLSZ->setText(text);
        Page().ButSetPLSZ->click();
    }
    TServiceSnapshot Cycles(std::int32_t count)
    {
        TServiceSnapshot s;
        s.CycleCount = count;
        return s;
    }
};

// The page changes only on ticks whose cycle count ends in 1, and only for a
// task other than the one shown.
TEST_F(ControlPageTest, ShowsTheTaskInForceOnEveryTenthCycle)
{
    EXPECT_EQ(Page().EditControlTime->text(), "__.__.____ __:__:__");
    EXPECT_TRUE(Page().EditControlTime->isReadOnly());
    Parts.Setpoint.ControlTime = EncodeDateTime({2013, 12, 10, 14, 3, 7});
    Parts.Signals.SetpointPLSZ = 1.6789;
    Form().ShowSnapshot(Cycles(12));
    EXPECT_EQ(Page().EditControlTime->text(), "__.__.____ __:__:__");
    Form().ShowSnapshot(Cycles(21));
    EXPECT_EQ(Page().EditControlTime->text(), "10.12.2013 14:03:07");
    EXPECT_EQ(Page().EditPLSZ->text(), "1.68");
    Page().EditPLSZ->setText("2");
    Form().ShowSnapshot(Cycles(31));
    EXPECT_EQ(Page().EditPLSZ->text(), "2") << "no newer task: the typed text stays";
}

// A run's first cycle moves the task time back to the end of the run before,
// so that a task set in between is taken: the page follows it back.
TEST_F(ControlPageTest, TaskTimeMovedBackToThePreviousRunIsShown)
{
    Form().ShowSnapshot(Cycles(11));
    EXPECT_NE(Page().EditControlTime->text(), "__.__.____ __:__:__");
    Parts.Setpoint.TakeRowsSince(EncodeDateTime({2013, 12, 10, 14, 3, 9}));
    Form().ShowSnapshot(Cycles(21));
    EXPECT_EQ(Page().EditControlTime->text(), "10.12.2013 14:03:07");
}

TEST_F(ControlPageTest, TextThatIsNotANumberStoresNothing)
{
    for (const char* text : {"", "abc", "1e39", "nan"}) {
        TBoxAnswer answer;
        Set(text);
        ASSERT_EQ(answer.Seen.size(), 1u) << text;
        EXPECT_EQ(answer.Seen[0].Title, "Ошибка");
        EXPECT_EQ(answer.Seen[0].Text, "Правильно вводите числа.");
    }
    EXPECT_EQ(Number("select count(*) Rez from control_vector"), 0);
}

TEST_F(ControlPageTest, RefusedInsertIsShownAndTheSetpointStays)
{
    Parts.Signals.SetpointPLSZ = 1.2;
    Db.Admin().Execute("drop table control_vector");
    TBoxAnswer answer;
    Set("1.5");
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("Задание не записано: "));
    EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 1.2);
}

class ControlPageWithComma : public CommaLocale, public TWindowDbFixture {
protected:
    ControlPageWithComma() { ConnectWork(); }
};

TEST_F(ControlPageWithComma, CommaNumberIsStoredWithAPoint)
{
    Form().TabSheetControl->EditPLSZ->setText("1,5");
    Form().TabSheetControl->ButSetPLSZ->click();
    EXPECT_EQ(Texts("select _PLSZ from control_vector"), std::vector<std::string>{"1.5"});
    EXPECT_EQ(Parts.Signals.SetpointPLSZ.load(), 1.5);
    EXPECT_TRUE(RunEventsUntil([&] { return !JournalRows().empty(); }));
    EXPECT_THAT(JournalRows(), ElementsAre(ServiceRow("Новое задание: Плотность=1,5")));
}

}  // namespace
