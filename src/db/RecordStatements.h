#pragma once
#include "eventlog/DateTime.h"
#include "signals/SignalSet.h"
#include "signals/SignalValues.h"

#include <string>
#include <vector>

// Statements that publish one cycle's values; pure, so the control thread's
// cost per cycle can be measured and checked without a server. Only the first
// `signalCount` entries of `signalSet` count, and only those with a name.

// A setpoint output, which pu_data stores and last_state does not.
bool IsWriteSignal(const std::string& direction);

// "UPDATE last_state SET RecMoment=Now(), NAME=value, ..." over the signals
// whose Direction is not WRITE (letter case ignored).
std::string BuildStateUpdate(const std::vector<TSignalSet>& signalSet, int signalCount,
                             const TSignalValues& instValues);

// "REPLACE into pu_data (RecMoment , NAME, ...) VALUES( 'minute' , value, ...)"
// over every named signal; the row of the minute that holds `now`.
std::string BuildPeriodReplace(const std::vector<TSignalSet>& signalSet, int signalCount,
                               const TSignalValues& avgValues, TDateTime now);
