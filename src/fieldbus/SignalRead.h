#pragma once
#include "fieldbus/Modbusio.h"
#include "signals/SignalSet.h"

#include <cstdint>
#include <string>

// A signal that a bus thread reads on the bus `busName`: its bus, a name, and
// not a setpoint output (a name beginning with "_").
bool IsReadFor(const TSignalSet& signal, const std::string& busName);

// One read of a signal's register as a bus thread reads it: one register as
// an unsigned integer for kind 0, else two as a single-precision number in
// the signal's byte and word order. False when the exchange failed; the
// master's LastError tells why (empty when only the CRC was wrong).
bool ReadSignalValue(TModBUS& bus, const TSignalSet& signal, double& value);

// The pause after each signal's read within a pass.
constexpr std::uint32_t SignalReadPauseMs = 50;
