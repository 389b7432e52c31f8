#pragma once
#include "signals/SignalModel.h"

// Physical value of hardware value x by piecewise-linear interpolation in the
// table, extrapolated beyond its ends through the two outermost distinct
// points. No table, or one with fewer than 1 or more than 511 points, gives 0.
double Interpolate(double x, const TCalibrTable* table);

// Notes whether the table's AVal never decreases; call after filling a table.
void UpdateAscending(TCalibrTable& table);

// Turns the raw value of every read signal into its physical value and
// derives the instantaneous "RAB" from "PLS". A signal whose value is no
// finite number keeps its previous one (named once in the event log); the
// others are translated as usual.
bool TranslateIn(TSignalModel& model);

// "RAB": 1 when p exceeds the threshold, 0 otherwise (also when p is not a number).
double RabFlag(double p, double minPLS);
