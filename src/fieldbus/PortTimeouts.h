#pragma once
#include "platform/SerialPort.h"

#include <filesystem>
#include <string>

// The optional time-out file of a serial port: the port's bare name followed
// by "SET.INI" in the home folder, section `timeouts`, keys RInterval, RMult,
// RConst, WMult, WConst in milliseconds. The service only reads it.
std::filesystem::path TimeoutFilePath(const std::string& portName);

// Missing keys (or a missing file) keep the defaults 10, 7, 40, 7, 30. A
// negative number is taken as the unsigned value of its 32 bits, so -1 gives
// the "return at once" interval.
platform::SerialTimeouts ReadTimeoutFile(const std::filesystem::path& file);
