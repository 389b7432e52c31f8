// What a loaded set would otherwise store as a value nobody measured: named
// once, with what the service does with it.
#include "signals/SignalCheck.h"

#include "EventCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A signal row with only its bus, name and direction set.
TSignalSet Row(const char* bus, const char* name, const char* direction)
{
    TSignalSet s;
    s.BusName = bus;
    s.SignalName = name;
    s.Direction = direction;
    return s;
}

// Bus names match in any letter case; a null event means the row is served and must log nothing.
// The failing cases distinguish an unpolled or missing bus, a CALC name the service does not
// compute, a read bus with a direction other than READ, and a WRITE other than _PLSZ.
TEST(ReportUnservedSignals, NamesEachSignalWhoseValueWouldNotBeMeasured)
{
    struct Case {
        TSignalSet signal;
        const char* event;  // null: served, nothing to say
    };
    const Case cases[] = {
        {Row("JUMO", "PLS", "READ"), nullptr},
        {Row("itm22", "G41", "read"), nullptr},
        {Row("TRM202", "T1", "READ"), nullptr},
        {Row("JUMO", "_PLSZ", "WRITE"), nullptr},
        {Row("CALC", "RAB", ""), nullptr},
        {Row("CALC", "rn", "READ"), nullptr},
        {Row("V120", "", "READ"), nullptr},
        {Row("V120", "G_1T2", "READ"), "### Сигнал G_1T2: источник V120 не опрашивается службой, значение в таблицах не измерено ###"},
        {Row("", "X", "READ"), "### Сигнал X: источник не задан, значение в таблицах не измерено ###"},
        {Row("CALC", "XC", ""), "### Сигнал XC (CALC) службой не вычисляется, значение в таблицах не измерено ###"},
        {Row("JUMO", "E1", ""), "### Сигнал E1 читается, но не пересчитывается (направление \"\"), в таблицах будет 0 ###"},
        {Row("ITM22", "W1", "WRITE"), "### Сигнал W1 читается, но не пересчитывается (направление \"WRITE\"), в таблицах будет 0 ###"},
        {Row("Jumo", "_PLSZ3", "WRITE"), "### Сигнал _PLSZ3 не записывается в регулятор: служба задает значение только сигналу _PLSZ ###"},
        {Row("TRM202", "_PLSZ", "WRITE"), nullptr},
        {Row("TRM202", "_T", "WRITE"), "### Сигнал _T (TRM202) не читается и не записывается, значение в таблицах не измерено ###"},
    };
    // Drains the event ring so that only this test's events are compared.
    TakeEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal.SignalName + " on " + c.signal.BusName);
        // Each row is reported as a set of its own, so every event belongs to that row.
        ReportUnservedSignals({c.signal});
        if (c.event)
            EXPECT_THAT(TakeEvents(), ElementsAre(c.event));
        else
            EXPECT_THAT(TakeEvents(), IsEmpty());
    }
}

// The cycle stores a set of 1 to 90 signals; a larger one is named at load.
TEST(ReportUnservedSignals, SetTooLargeForTheCycleIsNamed)
{
    TakeEvents();
    // Ninety rows, duplicates included, are within the limit and log nothing; the 91st produces
    // one event giving the count.
    std::vector<TSignalSet> set(90, Row("JUMO", "PLS", "READ"));
    ReportUnservedSignals(set);
    EXPECT_THAT(TakeEvents(), IsEmpty());
    set.push_back(Row("JUMO", "T", "READ"));
    ReportUnservedSignals(set);
    EXPECT_THAT(TakeEvents(), ElementsAre("### Сигналов 91, больше 90: циклы опроса ничего не сохраняют ###"));
}

}  // namespace
