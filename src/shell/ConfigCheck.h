#pragma once
#include "config/Config.h"
#include "shell/CheckReport.h"

// Reads vireya.INI into `config` as the service reads it and reports the
// file and every key in effect with its value (the password only as set or
// not set), naming values out of range. False when the stored password
// cannot be decoded, so that no connection can be made with it.
bool CheckConfiguration(TCheckReport& report, TConfig& config);
