/*
 * Handles the emulator and write-lock check boxes and the entry of emulated values. Each toggle
 * sets an atomic flag in the shared bus state and announces the change through Announce. Value
 * entry parses one text per active signal into the emulated values.
 */
#include "acquisition/Emulator.h"

#include "db/Journal.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "fieldbus/BusState.h"
#include "signals/SignalModel.h"

TEmulator::TEmulator(TBusState& bus, TSignalModel& signals, TJournal& journal)
    : Bus(bus), Signals(signals), Journal(journal)
{
}

// Every toggle goes through here, so the event log and the service journal get the same text.
void TEmulator::Announce(const std::string& text)
{
    AddEvent(TEventLevel::Notice, text);
    Journal.WriteJournal(text, TJournal::ServiceKind);
}

// Sets the JUMO, ITM and TRM flags together; each per-device box can change one of them
// afterwards.
void TEmulator::CheckBoxEmulFlagClick(bool checked)
{
    Bus.EmulJUMO = checked;
    Bus.EmulITM = checked;
    Bus.EmulTRM = checked;
    Announce(checked ? "*** Включен эмулятор ВСЕЙ аппаратуры ***"
                     : "--- Эмулятор ВСЕХ устройств выключен ---");
}

void TEmulator::CheckBox_emul_JUMOClick(bool checked)
{
    Bus.EmulJUMO = checked;
    Announce(checked ? "*** Включен эмулятор JUMO ***" : "--- Эмулятор JUMO выключен ---");
}

void TEmulator::CheckBox_emul_TRMClick(bool checked)
{
    Bus.EmulTRM = checked;
    Announce(checked ? "*** Включен эмулятор ТРМ-202 ***" : "--- Эмулятор ТРМ-202 выключен ---");
}

void TEmulator::CheckBox_emul_ITMClick(bool checked)
{
    Bus.EmulITM = checked;
    Announce(checked ? "*** Включен эмулятор ИТМ-202 ***" : "--- Эмулятор ИТМ-202 выключен ---");
}

void TEmulator::CheckBoxHardWriteOffClick(bool checked)
{
    Bus.HardWriteOff = checked;
    Announce(std::string("*** Запись в аппаратуру ") + (checked ? "ЗАПРЕЩЕНА ***" : "разрешена."));
}

// Returns an empty string on success, else a message naming the first signal whose text does not
// parse. Values before that signal stay set, and the moment is not updated.
std::string TEmulator::ButSetNewEmulValClick(const std::vector<std::string>& texts)
{
    const int count = Signals.ActiveCount();
    for (int i = 0; i < count; ++i) {
        double value = 0;
        const auto index = static_cast<std::size_t>(i);
        // Texts beyond the list's end are taken as empty and go through the same parse.
        const std::string text = index < texts.size() ? texts[index] : std::string();
        if (!TextToFloat(text, value))
            return "Значение сигнала " + Signals.SignalSet[index].SignalName + " \"" + text +
                   "\" не является числом.";
        Signals.EmulValues.Set(i, value);
    }
    Signals.EmulValues.SetMoment(Now());
    return {};
}
