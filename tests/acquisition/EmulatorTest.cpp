// The emulator switches, the accept of typed values and the value grid.
#include "db/SqlText.h"
#include "ServiceFixture.h"

#include "CommaLocale.h"
#include "eventlog/Utils.h"
#include "signals/ValueGrid.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The message kind that every journal row from the emulator handlers carries; the spooled SQL must
// end with the quoted text, then this quoted kind.
const char* const ServiceKind = "СЛУЖБА ПРИЕМА";

// Appends one signal per name, all on bus "JUMO", and keeps SignalSet, SignalNames and SignalCount
// in step. Repeated calls add to the list, because the count is taken again from the set's size.
void AddSignals(TSignalModel& model, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        TSignalSet s;
        s.BusName = "JUMO";
        s.SignalName = name;
        model.SignalSet.push_back(s);
        model.SignalNames.push_back(name);
    }
    model.SignalCount = static_cast<int>(model.SignalSet.size());
}

class EmulatorTest : public ::testing::Test, public TServiceFixture {
protected:
    // The order JUMO, ITM, TRM, HardWriteOff matches the `touched` arrays of the cases below.
    std::array<bool, 4> Switches() const
    {
        const TBusState& b = Parts.Bus;
        return {b.EmulJUMO, b.EmulITM, b.EmulTRM, b.HardWriteOff};
    }
    void SetSwitches(bool on)
    {
        Parts.Bus.EmulJUMO = on;
        Parts.Bus.EmulITM = on;
        Parts.Bus.EmulTRM = on;
        Parts.Bus.HardWriteOff = on;
    }
};

// Each handler sets its own members from its box and announces the change in
// the event log and the journal; the other switches keep their state.
TEST_F(EmulatorTest, EachSwitchSetsItsMembersAndIsAnnounced)
{
    using THandler = void (TEmulator::*)(bool);
    struct Case {
        THandler handler;
        bool checked;
        std::array<bool, 4> touched;  // JUMO, ITM, TRM, HardWriteOff
        const char* text;
    };
    const Case cases[] = {
        {&TEmulator::CheckBoxEmulFlagClick, true, {1, 1, 1, 0}, "*** Включен эмулятор ВСЕЙ аппаратуры ***"},
        {&TEmulator::CheckBoxEmulFlagClick, false, {1, 1, 1, 0}, "--- Эмулятор ВСЕХ устройств выключен ---"},
        {&TEmulator::CheckBox_emul_JUMOClick, true, {1, 0, 0, 0}, "*** Включен эмулятор JUMO ***"},
        {&TEmulator::CheckBox_emul_JUMOClick, false, {1, 0, 0, 0}, "--- Эмулятор JUMO выключен ---"},
        {&TEmulator::CheckBox_emul_TRMClick, true, {0, 0, 1, 0}, "*** Включен эмулятор ТРМ-202 ***"},
        {&TEmulator::CheckBox_emul_TRMClick, false, {0, 0, 1, 0}, "--- Эмулятор ТРМ-202 выключен ---"},
        {&TEmulator::CheckBox_emul_ITMClick, true, {0, 1, 0, 0}, "*** Включен эмулятор ИТМ-202 ***"},
        {&TEmulator::CheckBox_emul_ITMClick, false, {0, 1, 0, 0}, "--- Эмулятор ИТМ-202 выключен ---"},
        {&TEmulator::CheckBoxHardWriteOffClick, true, {0, 0, 0, 1}, "*** Запись в аппаратуру ЗАПРЕЩЕНА ***"},
        {&TEmulator::CheckBoxHardWriteOffClick, false, {0, 0, 0, 1}, "*** Запись в аппаратуру разрешена."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every switch starts opposite to the box, so a switch the handler leaves alone stays
        // visibly different. For the JUMO case with the box checked, all switches start false, and
        // only JUMO must end true: {1,0,0,0}.
        SetSwitches(!c.checked);
        (Parts.Emulator.*c.handler)(c.checked);
        // A touched switch must equal the box; an untouched one keeps its opposite start value.
        std::array<bool, 4> expected{};
        for (std::size_t k = 0; k < expected.size(); ++k)
            expected[k] = c.touched[k] ? c.checked : !c.checked;
        EXPECT_EQ(Switches(), expected);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{c.text});
        // Without a work connection the journal row waits in the spool.
        const auto kept = Parts.Storage.Spool.Oldest(std::size(cases));
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back().Kind, "journal");
        // The statement must hold the quoted text, a comma and the quoted kind before " from
        // dual", the tail of an insert-select.
        EXPECT_NE(kept.back().Statement.find(SqlQuote(c.text) + ", " + SqlQuote(ServiceKind) + " from dual"),
                  std::string::npos)
            << kept.back().Statement;
    }
    // Ten handler calls leave exactly ten rows waiting.
    EXPECT_EQ(Parts.Storage.Spool.Depth(), static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(EmulatorTest, AcceptStopsAtTheFirstBadCellKeepingTheEarlierOnesAndTheMoment)
{
    // Cells map to signals by index: PLS, G2, T1.
    AddSignals(Parts.Signals, {"PLS", "G2", "T1"});
    // An empty reply means accepted: the leading space in " 1.5" is tolerated, and "3e2" gives
    // 300.
    EXPECT_EQ(Parts.Emulator.ButSetNewEmulValClick({" 1.5", "-2", "3e2"}), "");
    const TSignalValues& emul = Parts.Signals.EmulValues;
    EXPECT_EQ(emul.Get(0), 1.5);
    EXPECT_EQ(emul.Get(1), -2);
    EXPECT_EQ(emul.Get(2), 300);
    // TDateTime counts days, so 5/86400 is five seconds.
    EXPECT_LT(Now() - emul.GetMoment(), 5.0 / 86400);

    // A fixed moment shows that refused accepts never touch it.
    const TDateTime accepted = 45000.5;
    Parts.Signals.EmulValues.SetMoment(accepted);
    struct Case {
        std::vector<std::string> texts;
        const char* badSignal;
        std::array<double, 3> values;
    };
    // Cells are stored in order until the first bad one, which is named. "7" lands in PLS, the
    // empty G2 stops it, and T1 keeps 300. "abc" stops at once, leaving all values unchanged. Too
    // few cells name the missing T1.
    const Case cases[] = {
        {{"7", "", "9"}, "G2", {7, -2, 300}},
        {{"8", "4", "x1"}, "T1", {8, 4, 300}},
        {{"abc", "5", "6"}, "PLS", {8, 4, 300}},
        {{"1", "2"}, "T1", {1, 2, 300}},
    };
    for (const Case& c : cases) {
        const std::string message = Parts.Emulator.ButSetNewEmulValClick(c.texts);
        EXPECT_NE(message.find(c.badSignal), std::string::npos) << message;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(emul.Get(i), c.values[static_cast<std::size_t>(i)]) << c.badSignal << " " << i;
        EXPECT_EQ(emul.GetMoment(), accepted);
    }
    // Refusals write nothing to the event log.
    EXPECT_TRUE(TakeEvents().empty());
}

TEST(ValueGrid, HeaderTimeAndOneRowPerSignal)
{
    TSignalModel model;
    TSignalValues frame;
    // An empty model yields no rows at all, not even the header.
    EXPECT_TRUE(FillValueGrid(frame, model).empty());

    AddSignals(model, {"A", "B", "C", "D", "E", "F"});
    const double values[] = {12345678.9, 2.5, 3, 1.23456, 0.0004, -7.25};
    for (int i = 0; i < 6; ++i)
        frame.Set(i, values[i]);
    frame.SetMoment(EncodeDateTime({2024, 3, 4, 5, 6, 7, 800}));
    // A header row and a time row (hh:nn:ss, the 800 ms dropped) come first. Values show at most
    // three decimals with trailing zeros cut: 1.23456 becomes 1.235 and 0.0004 becomes 0.
    const TValueGridRows expected = {
        {"Сигнал", "Значение"}, {"Время:", "05:06:07"}, {"A", "12345678.9"}, {"B", "2.5"},
        {"C", "3"},             {"D", "1.235"},         {"E", "0"},          {"F", "-7.25"},
    };
    EXPECT_EQ(FillValueGrid(frame, model), expected);
}

class EmulatorWithComma : public CommaLocale, public TServiceFixture {};

// On a comma system the operator types "1,5"; the grid shows it back the same way.
TEST_F(EmulatorWithComma, AcceptedValuesFollowTheLocale)
{
    AddSignals(Parts.Signals, {"PLS", "G2"});
    EXPECT_EQ(Parts.Emulator.ButSetNewEmulValClick({"1,5", "13,25"}), "");
    EXPECT_EQ(Parts.Signals.EmulValues.Get(0), 1.5);
    const TValueGridRows rows = FillValueGrid(Parts.Signals.EmulValues, Parts.Signals);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2][1], "1,5");
    EXPECT_EQ(rows[3][1], "13,25");
    // Under the comma locale a dot-separated "1.5" is refused.
    EXPECT_NE(Parts.Emulator.ButSetNewEmulValClick({"1.5", "2"}), "");
}

}  // namespace
