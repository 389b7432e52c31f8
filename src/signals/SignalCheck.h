#pragma once
#include "signals/SignalSet.h"

#include <vector>

// What a loaded set holds that would end as a value nobody measured: each
// is named once in the event log when the set is loaded, with what the
// service does with it, instead of a silent 0 in the tables.

// Signals that no bus thread reads or writes and no step computes, read
// signals that are not translated, setpoint-like signals that are never
// written, and a set too large for the acquisition cycle.
void ReportUnservedSignals(const std::vector<TSignalSet>& set);

// A read signal's calibration of `rows` rows in kalibr, `skippedRows` of
// them without a value, or left with a point count the translation cannot
// use.
void ReportCalibration(const TSignalSet& signal, int rows, int skippedRows);
