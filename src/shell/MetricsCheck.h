#pragma once
#include "shell/CheckReport.h"

// Reports whether the /metrics endpoint is configured, its address, and
// whether that address can be listened on now.
void CheckMetrics(TCheckReport& report);
