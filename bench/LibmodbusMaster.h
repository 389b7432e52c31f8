#pragma once
#include <modbus/modbus.h>
#include <string>

// A libmodbus RTU master on `port` (8N1 at `speed`) talking to slave 1, the
// reference peer of the benchmarks; throws when the port cannot be opened.
modbus_t* LibmodbusMaster(const std::string& port, int speed);
