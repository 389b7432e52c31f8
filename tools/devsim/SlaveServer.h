#pragma once
#include "DeviceMap.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <modbus/modbus.h>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Ways the devices misbehave on purpose, to show how a master meets them.
struct TDeviceFaults {
    // Read replies of a slave (covering the register; -1 any register) carry
    // one flipped data bit under the CRC of the true reply, as noise makes it.
    std::vector<std::pair<int, int>> FlipBit;
    // Slaves that answer every write with exception 4 (device failure) and
    // keep nothing.
    std::set<int> RefuseWrites;

    bool Flips(int slave, int start, int count) const;
};

// Serves every slave of a device map on one serial line opened by libmodbus.
// libmodbus's own reception answers a single slave address, so requests are
// framed here (by length for functions 3 and 16, else by a silent interval)
// and libmodbus builds the replies. A reply starts a turn-around after its
// request and its bytes follow one another at the line's character time: a
// serial device paces them itself, on a pseudo-terminal they are paced here.
class TSlaveServer {
public:
    // `writes` may be null. Without `turnaround` a reply starts 3.5
    // character times after its request, at least 1 ms.
    TSlaveServer(TDeviceMap& map, modbus_t* ctx, int speed,
                 std::optional<std::chrono::milliseconds> turnaround, std::FILE* writes,
                 TDeviceFaults faults = {});
    ~TSlaveServer();
    TSlaveServer(const TSlaveServer&) = delete;
    TSlaveServer& operator=(const TSlaveServer&) = delete;

    // Serves until a signal that `waitMask` lets through sets `stop`, or the
    // line goes away (then false).
    bool Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

private:
    enum class TReceive { Frame, Stopped, LineGone };
    using TClock = std::chrono::steady_clock;

    TReceive ReceiveFrame(std::vector<std::uint8_t>& frame);
    // Waits until `moment`; false when a stop signal came first.
    bool PauseUntil(TClock::time_point moment);
    void Answer(const std::vector<std::uint8_t>& frame);
    void ReplyTo(const std::vector<std::uint8_t>& frame, int slave);
    // Runs `send`, a libmodbus call that writes one reply, and puts its
    // bytes on the line at the line's pace, with a data bit flipped when
    // `corrupt`; its result.
    int Reply(const std::function<int()>& send, bool corrupt = false);
    void SendPaced(const std::uint8_t* bytes, std::size_t size);
    void AnswerRead(const std::vector<std::uint8_t>& req, int slave);
    void AnswerWrite(const std::vector<std::uint8_t>& req, int slave, int start, int count);
    modbus_mapping_t* MappingOf(int slave);
    void LogWrite(const TMappedValue& value);

    TDeviceMap& Map;
    modbus_t* Ctx;
    int Line;
    std::FILE* Writes;
    std::chrono::nanoseconds Character;
    std::chrono::nanoseconds FrameGap;  // silence that ends a request
    std::chrono::nanoseconds Turnaround;
    TDeviceFaults Faults;
    bool Paced;                 // a pseudo-terminal: the bytes are paced here
    int Staging[2] = {-1, -1};  // pipe that takes a reply before it goes onto the line
    const sigset_t* WaitMask = nullptr;
    const volatile std::sig_atomic_t* Stop = nullptr;
    TClock::time_point Start = TClock::now();
    std::vector<std::pair<int, modbus_mapping_t*>> Mappings;
};
