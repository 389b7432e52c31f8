#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// What went wrong with a serial port, independent of errno's spelling.
enum class SerialError {
    None,
    NotFound,      // no such device
    InUse,         // another open handle (this or another process) holds it
    AccessDenied,
    NotTerminal,   // the path is not a serial line
    Disconnected,  // the device or the other end of a pseudo-terminal went away
    Other,
};

SerialError SerialErrorFromErrno(int err);

// The serial time-outs of the field bus, in milliseconds, with the meaning of
// the Windows communication time-outs the field bus rules are written for:
// a read of n bytes ends when n bytes came, when ReadMultiplier * n +
// ReadConstant passed (no limit when both are 0), or when ReadInterval passed
// after a byte without the next one (0: not used). ReadInterval of
// SerialIntervalImmediate with both read totals 0 returns at once with what
// waits. Writes end after WriteMultiplier * n + WriteConstant (no limit when
// both are 0).
struct SerialTimeouts {
    std::uint32_t ReadInterval = 10;
    std::uint32_t ReadMultiplier = 7;
    std::uint32_t ReadConstant = 40;
    std::uint32_t WriteMultiplier = 7;
    std::uint32_t WriteConstant = 30;

    bool operator==(const SerialTimeouts&) const = default;
};

constexpr std::uint32_t SerialIntervalImmediate = 0xFFFFFFFFu;

// "ttyUSB0" means "/dev/ttyUSB0"; a name with a slash is a path as it stands.
std::string SerialDevicePath(const std::string& name);
// The last component of a port name: "ttyUSB0" for "/dev/ttyUSB0".
std::string SerialBareName(const std::string& name);

// One character of an 8N1 line (start bit, 8 data bits, stop bit) at `speed`
// baud: the pace at which the bytes of a frame follow one another.
std::chrono::nanoseconds CharacterTime(std::uint32_t speed);

// Sets any line speed on an open terminal (termios2 with BOTHER), for
// programs that configure the rest of the line themselves.
bool SetSerialSpeed(int fd, std::uint32_t speed);

enum class SerialLineResult { Applied, ReadFailed, ApplyFailed };

// What the line-settings step does with RTS. The field bus keeps the flow
// control and modem lines as the driver sets them; the instrument links hold
// RTS off (no RTS handshake) and leave the other modem lines alone.
enum class RtsControl { AsDriverSets, HeldOff };

// One serial device held exclusively: a second open of the same device fails,
// in this process or another. Reads and writes wait with poll, never by
// spinning.
class TSerialPort {
public:
    TSerialPort() = default;
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return Fd >= 0; }
    // The device this port was opened on is still found at its path: false
    // once the node is gone, or another device has taken its name (an adapter
    // pulled and plugged back, a converter that restarted).
    bool StillAttached() const;
    int Handle() const { return Fd; }

    bool SetTimeouts(const SerialTimeouts& timeouts);
    const SerialTimeouts& Timeouts() const { return Limits; }

    // Reads the line settings, changes them to `speed` baud, 8 data bits, no
    // parity, 1 stop bit, raw binary input and output without software flow
    // control, applies them and reads them back: settings the driver silently
    // refused count as not applied. With RTS held off, hardware flow control
    // goes off and the RTS line is cleared and read back; a device that
    // cannot report its modem lines (a pseudo-terminal) is not checked.
    SerialLineResult SetLine8N1(std::uint32_t speed, RtsControl rts = RtsControl::AsDriverSets);

    // False on an error; a time-out is success with fewer bytes. With a
    // `capacity` above `count`, the bytes that already wait beyond `count`
    // come along in the same system call, up to `capacity`.
    bool Read(void* buffer, std::size_t count, std::size_t& got, std::size_t capacity = 0);
    // Reads the `count` bytes still due of a frame that is arriving: ends
    // when all came or when the line stayed silent for `silence` since the
    // call or since the last bytes were taken. The caller has just taken
    // what waited, so it first sleeps through the time the `likely` bytes (at
    // least `count`) need on the line (at the speed of SetLine8N1), as it
    // does after each read that leaves bytes due, never longer than the
    // silence: a frame costs a few wake-ups, not one per byte. Bytes that
    // wait take one read; up to `capacity` (at least `count`) of them come
    // along. False on an error.
    bool ReadFrame(void* buffer, std::size_t count, std::chrono::nanoseconds silence,
                   std::size_t& got, std::size_t capacity = 0, std::size_t likely = 0);
    bool Write(const void* buffer, std::size_t count, std::size_t& written);
    bool PurgeInput();
    // Waits until everything written has left the driver.
    bool Drain();
    bool BytesWaiting(std::size_t& count);

    SerialError LastError() const { return Error; }

private:
    bool Fail(int err);
    bool HoldRtsOff();
    int WaitFor(short events, int timeoutMs);
    int Wait(short events, const timespec* timeout);

    int Fd = -1;
    std::string Path;
    SerialTimeouts Limits;
    std::chrono::nanoseconds Character{0};  // unknown until the line is set
    SerialError Error = SerialError::None;
};

}  // namespace platform
