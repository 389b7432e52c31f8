/*
 * Warns in the event log, one line per finding, about signals whose stored values the service
 * would never measure and about calibration tables it would not use. ReportUnservedSignals
 * classifies each named signal through Unserved, whose checks run in order so the first matching
 * reason wins. ReportCalibration checks one read signal's table after it is loaded.
 */
#include "signals/SignalCheck.h"

#include "eventlog/Eventlog.h"
#include "signals/SignalModel.h"

#include <string>

namespace {

// The acquisition cycle stores a set of at most this many signals.
constexpr int MaxCycleSignals = 90;

bool IsPolledBus(const std::string& bus)
{
    return SameText(bus, "JUMO") || SameText(bus, "ITM22") || SameText(bus, "TRM202");
}

// Names whose values the service computes or places itself, on any bus.
bool IsComputed(const std::string& name)
{
    return SameText(name, "RAB") || SameText(name, "RN") || SameText(name, "_PLSZ");
}

bool IsRead(const TSignalSet& s)
{
    return !s.SignalName.empty() && SameText(s.Direction, "READ");
}

void Report(const std::string& text)
{
    AddEvent(TEventLevel::Warning, "### " + text + " ###");
}

// The reason a signal's value would not be measured, or empty when it is.
std::string Unserved(const TSignalSet& s)
{
    const std::string& name = s.SignalName;
    // Computed names are never reported, whatever bus they are given.
    if (IsComputed(name))
        return {};
    if (SameText(s.BusName, "CALC"))
        return "Сигнал " + name + " (CALC) службой не вычисляется, значение в таблицах не измерено";
    if (!IsPolledBus(s.BusName))
        return "Сигнал " + name + ": источник " +
               (s.BusName.empty() ? std::string("не задан") : s.BusName + " не опрашивается службой") +
               ", значение в таблицах не измерено";
    // Names beginning with '_' are setpoints rather than readings; only _PLSZ is placed by the
    // service, and it has already returned above as computed.
    if (name[0] == '_')
        return SameText(s.BusName, "JUMO")
                   ? "Сигнал " + name + " не записывается в регулятор: служба задает значение только сигналу _PLSZ"
                   : "Сигнал " + name + " (" + s.BusName +
                         ") не читается и не записывается, значение в таблицах не измерено";
    if (!SameText(s.Direction, "READ"))
        return "Сигнал " + name + " читается, но не пересчитывается (направление \"" + s.Direction +
               "\"), в таблицах будет 0";
    return {};
}

}  // namespace

void ReportUnservedSignals(const std::vector<TSignalSet>& set)
{
    const int count = static_cast<int>(set.size());
    if (count > MaxCycleSignals)
        Report("Сигналов " + std::to_string(count) + ", больше " + std::to_string(MaxCycleSignals) +
               ": циклы опроса ничего не сохраняют");
    for (const TSignalSet& s : set) {
        // Unnamed rows are skipped here, which also keeps Unserved from reading the first
        // character of an empty name.
        if (s.SignalName.empty())
            continue;
        const std::string reason = Unserved(s);
        if (!reason.empty())
            Report(reason);
    }
}

void ReportCalibration(const TSignalSet& signal, int rows, int skippedRows)
{
    if (!IsRead(signal))
        return;
    const std::string table = "Калибровка " + signal.SignalName + ": ";
    if (skippedRows > 0)
        Report(table + std::to_string(skippedRows) + " точек без значения не используются");
    const int points = signal.Calibr.PointCount;
    // These are the same bounds under which Interpolate returns 0: no points, or 512 and more. The
    // message gives rows minus skippedRows, so 600 rows with 50 skipped reports 550.
    if (points < 1 || points >= TCalibrTable::Capacity)
        Report(table + std::to_string(rows - skippedRows) +
               " точек (нужно от 1 до 511), таблица не используется, значение сигнала будет 0");
}
