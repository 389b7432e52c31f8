#pragma once
#include "config/Config.h"
#include "shell/CheckReport.h"

// Reports the LOG folder (writable, its daily files and what LogKeepDays
// removes of them at the next start), the free disk space there and the
// spool of unsent rows, if there is one.
void CheckHost(TCheckReport& report, const TConfig& config);
