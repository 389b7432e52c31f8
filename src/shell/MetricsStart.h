#pragma once
#include "metrics/MetricsEndpoint.h"

#include <memory>

class TServiceControl;

// The /metrics endpoint when vireya.INI asks for one ([Metrics]
// MetricsListen), else none. The key is read once, at the program's start.
std::unique_ptr<TMetricsEndpoint> StartMetricsEndpoint(TServiceControl& service);
