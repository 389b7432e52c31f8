// The emulator page and the "Состояние ПУ" page over a signal set made by
// the test; value grids refreshed in place.
#include "WindowFixture.h"

#include "CommaLocale.h"
#include "window/EmulatorPage.h"
#include "window/FormMain.h"
#include "window/PuStatePage.h"
#include "window/StatePage.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTabWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// ValuePages gives every test in this file one model of three signals, PLS, T1 and G41, all on bus
// JUMO and read-only; both value grids checked below have 5 rows, with signal i on row i+2, so PLS
// is row 2 and G41 row 4.
class ValuePages : public TWindowFixture {
protected:
    ValuePages()
    {
        TSignalModel& m = Parts.Signals;
        // Each name adds one entry to SignalSet and one to SignalNames in the same order, so index
        // i means the same signal in both.
        for (const char* name : {"PLS", "T1", "G41"}) {
            TSignalSet s;
            s.BusName = "JUMO";
            s.SignalName = name;
            s.Direction = "READ";
            m.SignalSet.push_back(s);
            m.SignalNames.push_back(name);
        }
        // SignalCount is set by hand and must match the three entries pushed above.
        m.SignalCount = 3;
    }
    TEmulatorPage& Emul() { return *Form().TabSheetEmul; }
    TPuStatePage& Pu() { return *Form().TabSheetPU_state; }
    // A cell that was never filled has no item, and it reads as an empty string instead of a null
    // dereference.
    static QString Text(QTableWidget& grid, int row, int column)
    {
        return grid.item(row, column) ? grid.item(row, column)->text() : QString();
    }
    // Type writes column 1 as an operator would; the item must already exist, so the tests emit
    // SettingsShown before typing.
    void Type(int row, const char* text) { Emul().StringGridEmulSet->item(row, 1)->setText(text); }
};

// The gtest base comes first, so it is built before the window fixture.
class ValuePagesTest : public ::testing::Test, public ValuePages {};

TEST_F(ValuePagesTest, PuGridShowsTheChosenFrameInPlace)
{
    TSignalModel& m = Parts.Signals;
    m.InstValues.Set(0, 1.23456);
    // The time row shows only the time of day, 14:03:07, of this moment.
    m.InstValues.SetMoment(EncodeDateTime({2013, 12, 10, 14, 3, 7}));
    m.AvgValues.Set(0, 2);
    m.AvgValues.Set(2, 123456789.5);
    Form().TimerUpdateTimer();
    QTableWidget& grid = *Pu().StringGridPAF;
    ASSERT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(Text(grid, 0, 0), "Сигнал");
    EXPECT_EQ(Text(grid, 0, 1), "Значение");
    EXPECT_EQ(Text(grid, 1, 0), "Время:");
    EXPECT_EQ(Text(grid, 1, 1), "14:03:07");
    EXPECT_EQ(Text(grid, 2, 0), "PLS");
    // The expectations show values rounded to at most three decimals with trailing zeros dropped:
    // 1.23456 gives "1.235", 2 gives "2" and 123456789.5 stays "123456789.5".
    EXPECT_EQ(Text(grid, 2, 1), "1.235");
    // The item pointer is kept so the test can check that switching frames rewrites this same
    // cell.
    QTableWidgetItem* cell = grid.item(2, 1);

    // The radio button only picks the average frame; the grid is read after the next timer tick.
    Pu().RadioButtonAvg->click();
    Form().TimerUpdateTimer();
    EXPECT_EQ(Text(grid, 2, 1), "2");
    EXPECT_EQ(Text(grid, 4, 1), "123456789.5");
    EXPECT_EQ(grid.item(2, 1), cell) << "the grid is refreshed in place, not rebuilt";
}

TEST_F(ValuePagesTest, SwitchesSetTheirMembersAndAreJournalled)
{
    // This drops the events left from construction, so the later check sees exactly the three
    // switch events.
    TakeEvents();
    Emul().CheckBox_emul_ITM->click();
    EXPECT_TRUE(Parts.Bus.EmulITM);
    EXPECT_FALSE(Parts.Bus.EmulJUMO);
    // The master box sets both EmulJUMO and EmulTRM, but it leaves each device check box
    // unchecked.
    Emul().CheckBoxEmulFlag->click();
    EXPECT_TRUE(Parts.Bus.EmulJUMO && Parts.Bus.EmulTRM);
    EXPECT_FALSE(Emul().CheckBox_emul_JUMO->isChecked()) << "the master box moves no device box";
    Emul().CheckBox_emul_JUMO->click();
    EXPECT_TRUE(Parts.Bus.EmulJUMO);
    EXPECT_THAT(TakeEvents(), ElementsAre("*** Включен эмулятор ИТМ-202 ***",
                                          "*** Включен эмулятор ВСЕЙ аппаратуры ***",
                                          "*** Включен эмулятор JUMO ***"));
    // Without a work connection the journal rows wait in the spool.
    EXPECT_EQ(Parts.Storage.Spool.Depth(), 3) << "each also a journal row";
}

TEST_F(ValuePagesTest, HardWriteSwitchIsCreatedHidden)
{
    // The form is shown first so isVisible reports the switch's own hidden state, not just an
    // unshown parent.
    Form().show();
    EXPECT_FALSE(Form().CheckBoxHardWriteOff->isVisible());
    EXPECT_EQ(Form().CheckBoxHardWriteOff->text(), "Отключить HardWrite()");
    EXPECT_FALSE(Parts.Bus.HardWriteOff);
}

TEST_F(ValuePagesTest, EmulatorTabFollowsShowEmulTab)
{
    QTabWidget& pages = *Form().PageControl;
    EXPECT_FALSE(pages.isTabVisible(pages.indexOf(&Emul())));
    // The page reacts once FileRead is emitted, so the flag is set before the signal.
    Parts.Config.ShowEmulTab = true;
    Q_EMIT Service.FileRead();
    EXPECT_TRUE(pages.isTabVisible(pages.indexOf(&Emul())));
    QStringList titles;
    for (int i = 0; i < pages.count(); ++i)
        titles << pages.tabText(i);
    EXPECT_EQ(titles, QStringList({"Настройки", "Текущее состояние", "Планировка сигналов", "Эмулятор",
                                   "Состояние ПУ", "Калибровки", "Задания", "Тренды"}));
    EXPECT_EQ(pages.currentWidget(), Form().TabSheet2);
}

TEST_F(ValuePagesTest, EmptyCellIsRefusedAndTheGridKeepsTheTypedText)
{
    // SettingsShown builds the emulator grid's rows, which gives Type items to write into.
    Q_EMIT Service.SettingsShown();
    ASSERT_EQ(Emul().StringGridEmulSet->rowCount(), 5);
    Type(2, "7");
    Type(3, "");
    // The answerer must exist before the click, because its polling timer is what closes the error
    // box the click opens.
    TBoxAnswer answer;
    Emul().ButSetNewEmulVal->click();
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(answer.Seen[0].Title, "Ошибка");
    // Rows are taken in order, so row 2 is stored before the empty row 3 is refused; because the
    // Moment stays 0, the next tick does not redraw the grid.
    EXPECT_EQ(Parts.Signals.EmulValues.Get(0), 7) << "the rows before keep their new value";
    EXPECT_EQ(Parts.Signals.EmulValues.GetMoment(), 0);
    Form().TimerUpdateTimer();
    EXPECT_EQ(Text(*Emul().StringGridEmulSet, 3, 1), "") << "not redrawn: the Moment did not change";
}

class ValuePagesWithComma : public CommaLocale, public ValuePages {};

TEST_F(ValuePagesWithComma, AcceptedCommaValuesAreStoredAndShownBack)
{
    Q_EMIT Service.SettingsShown();
    // Under the comma locale "1,5" means 1.5 and "1000,125" means 1000.125.
    Type(2, "1,5");
    Type(3, "-2");
    Type(4, "1000,125");
    Emul().ButSetNewEmulVal->click();
    EXPECT_EQ(Parts.Signals.EmulValues.Get(0), 1.5);
    EXPECT_EQ(Parts.Signals.EmulValues.Get(2), 1000.125);
    // The accepted values are newer than the last drawing, so this tick replaces the typed text
    // with them, shown back with commas.
    Type(2, "typed");
    Form().TimerUpdateTimer();
    EXPECT_EQ(Text(*Emul().StringGridEmulSet, 2, 1), "1,5") << "newer values replace the grid";
    EXPECT_EQ(Text(*Emul().StringGridEmulSet, 4, 1), "1000,125");
    // Nothing new was accepted since that redraw, so this text survives the tick.
    Type(2, "typed");
    Form().TimerUpdateTimer();
    EXPECT_EQ(Text(*Emul().StringGridEmulSet, 2, 1), "typed") << "text not yet accepted is kept";
}

}  // namespace
