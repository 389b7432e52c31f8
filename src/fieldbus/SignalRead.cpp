/*
 * Picks the signals a bus thread reads and does one read of a signal. Before the exchange it sets
 * up the master with the signal's device and byte order.
 */
#include "fieldbus/SignalRead.h"

#include "signals/SignalModel.h"

bool IsReadFor(const TSignalSet& signal, const std::string& busName)
{
    return SameText(signal.BusName, busName) && !signal.SignalName.empty() && signal.SignalName[0] != '_';
}

bool ReadSignalValue(TModBUS& bus, const TSignalSet& signal, double& value)
{
    // These three are set on every call because one master serves many signals, so a read never
    // inherits the previous signal's device or order.
    bus.DevNum = signal.DevNum;
    bus.InverseBytes = signal.InverseBytes;
    bus.InverseWords = signal.InverseWords;
    if (signal.Kind == 0) {
        std::int32_t word = 0;
        if (!bus.ReadInt(signal.Addr, word))
            return false;
        value = static_cast<double>(word);
        return true;
    }
    float number = 0;
    if (!bus.ReadFloat(signal.Addr, number))
        return false;
    value = static_cast<double>(number);
    return true;
}
