#pragma once
#include "eventlog/DateTime.h"

#include <string>
#include <vector>

class TJournal;
class TSignalModel;
struct TBusState;

// The operator's switches that stand in for devices and stop setpoint writes,
// and the values the emulated devices return. None is saved: every start
// begins with emulation off and writes allowed.
class TEmulator {
public:
    TEmulator(TBusState& bus, TSignalModel& signals, TJournal& journal);

    void CheckBoxEmulFlagClick(bool checked);
    void CheckBox_emul_JUMOClick(bool checked);
    void CheckBox_emul_TRMClick(bool checked);
    void CheckBox_emul_ITMClick(bool checked);
    void CheckBoxHardWriteOffClick(bool checked);

    // Takes the typed value of each signal index (locale decimal separator)
    // into EmulValues and stamps its Moment. On a text that is not a number,
    // the values before it are kept, the rest and the Moment stay as they were,
    // and the text to show the operator is returned; empty on success.
    std::string ButSetNewEmulValClick(const std::vector<std::string>& texts);

    // The Moment of EmulValues that the grid last showed (GUI thread).
    TDateTime EmulGridMoment = 0;

private:
    void Announce(const std::string& text);

    TBusState& Bus;
    TSignalModel& Signals;
    TJournal& Journal;
};
