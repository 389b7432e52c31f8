#pragma once
#include "metrics/MetricsFrame.h"

#include <prometheus/metric_family.h>

#include <vector>

// The metric families of one frame: the service's state, its lines and
// devices, signals, spool, database, setpoint and event log. Before the
// first snapshot only the build's version is known. Labels name only what
// the configuration bounds: lines, devices, signals, spool kinds, levels.
std::vector<prometheus::MetricFamily> SnapshotFamilies(const TMetricsFrame& frame);
