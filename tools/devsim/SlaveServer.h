#pragma once
#include "DeviceMap.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <modbus/modbus.h>
#include <vector>

// Serves every slave of a device map on one serial line opened by libmodbus.
// libmodbus's own reception answers a single slave address, so requests are
// framed here (by length for functions 3 and 16, else by a silent interval)
// and libmodbus builds and sends the replies.
class TSlaveServer {
public:
    // `writes` may be null. `speed` sets the turn-around: 3.5 character
    // times, at least 1 ms.
    TSlaveServer(TDeviceMap& map, modbus_t* ctx, int speed, std::FILE* writes);
    ~TSlaveServer();
    TSlaveServer(const TSlaveServer&) = delete;
    TSlaveServer& operator=(const TSlaveServer&) = delete;

    // Serves until a signal that `waitMask` lets through sets `stop`, or the
    // line goes away (then false).
    bool Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

private:
    enum class TReceive { Frame, Stopped, LineGone };
    using TClock = std::chrono::steady_clock;

    TReceive ReceiveFrame(std::vector<std::uint8_t>& frame, const sigset_t& waitMask,
                          const volatile std::sig_atomic_t& stop);
    void Answer(const std::vector<std::uint8_t>& frame);
    void AnswerRead(const std::vector<std::uint8_t>& req, int slave);
    void AnswerWrite(const std::vector<std::uint8_t>& req, int slave, int start, int count);
    modbus_mapping_t* MappingOf(int slave);
    void LogWrite(const TMappedValue& value);

    TDeviceMap& Map;
    modbus_t* Ctx;
    std::FILE* Writes;
    std::chrono::microseconds Turnaround;
    TClock::time_point Start = TClock::now();
    std::vector<std::pair<int, modbus_mapping_t*>> Mappings;
};
