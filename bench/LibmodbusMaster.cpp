/*
 * Creates a libmodbus RTU context at 8N1, connects it, addresses slave 1, and throws with
 * libmodbus's error text when that fails.
 */
#include "LibmodbusMaster.h"

#include <cerrno>
#include <stdexcept>

modbus_t* LibmodbusMaster(const std::string& port, int speed)
{
    modbus_t* ctx = modbus_new_rtu(port.c_str(), speed, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0)
        throw std::runtime_error(std::string("libmodbus: ") + modbus_strerror(errno));
    modbus_set_slave(ctx, 1);
    return ctx;
}
