#pragma once
#include "signals/SignalModel.h"

// One pass of the calculated signals: moving averages into AvgValues, the
// unsmoothed signals, the flags "RAB" and "RN", and the setpoint "_PLSZ" into
// the averaged, instantaneous and output frames. False, after the event-log
// line, on a fault; slots written before it keep their new values.
bool CalcWorks(TSignalModel& model);
