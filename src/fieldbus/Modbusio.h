#pragma once
#include "platform/SerialPort.h"

#include <array>
#include "fieldbus/LineCounters.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Modbus RTU master bound to one serial port: read one holding register as
// an unsigned integer, read or write two registers as a single-precision
// number. It writes nothing to the event log: a failed step leaves its text
// in LastError and the operation returns false. One bus thread drives an
// instance; Busy only detects an exchange entered a second time.
class TModBUS {
public:
    TModBUS() = default;
    ~TModBUS();
    TModBUS(const TModBUS&) = delete;
    TModBUS& operator=(const TModBUS&) = delete;

    bool Open(int speed);
    bool Close();
    // One of the line speeds the master may be opened at.
    static bool SupportedSpeed(int speed);

    // Reads take a value only from a whole reply whose CRC matches.
    bool ReadInt(std::uint16_t reg, std::int32_t& value);
    bool ReadFloat(std::uint16_t reg, float& value);
    // True only when the device confirmed the write by its echo.
    bool WriteFloat(std::uint16_t reg, float value);

    // One transaction; false only when refused because another one runs. An
    // expected length above 0 selects known-length reception.
    bool Exchange(const std::uint8_t* payload, int payloadLength, std::span<std::uint8_t> reply,
                  int expectedLength);

    bool SendComBlock(const std::uint8_t* frame, int length);
    bool ReciveComBlock(std::span<std::uint8_t> reply, int length, bool knownLength);
    std::uint16_t GetCRC(const std::uint8_t* bytes, int count);
    void SetError(const std::string& text);

    platform::TSerialPort Port;
    std::string PortName = "COM1";
    std::int32_t BaudRate = 9600;
    std::atomic<bool> Connected{false};
    std::int32_t DevNum = 1;
    std::uint8_t FuncCode = 3;
    std::int32_t ReplyLength = 0;
    std::atomic<bool> Busy{false};
    std::array<std::uint8_t, 1024> TxBuffer{};
    std::array<std::uint8_t, 1024> RxBuffer{};
    bool InverseBytes = true;
    bool InverseWords = false;
    std::string LastError;
    // Where this master counts its exchanges; set by the bus thread that drives it.
    TLineCounters* Counters = nullptr;
    std::string FaultText;
    bool FaultFlag = false;
    bool CheckFunction = true;

private:
    bool Fail(const char* text);
    // Counts one register read or write and passes its result on.
    bool Counted(bool ok);
    void Count(std::atomic<std::uint64_t> TLineCounters::*counter);
    // Function 3 for `count` registers; false only when refused.
    bool RequestRegisters(std::uint16_t reg, std::uint8_t count, std::span<std::uint8_t> reply);
    bool RegisterReplyValid(std::span<const std::uint8_t> reply, int count);
    bool WriteFloatOnce(std::uint16_t reg, float value);
    // The reception reads ahead: every read takes what waits, up to `room`
    // bytes of the reply, and Received counts what RxBuffer holds of it.
    bool FindAddress(std::size_t room);
    bool ReadFunctionByte(std::size_t room);
    bool ReceiveKnownLength(std::span<std::uint8_t> reply, int dataLength);
    bool ReceiveUnknownLength(std::span<std::uint8_t> reply, int length);
    int FrameEnd(int p) const;
    int LikelyFrameEnd(int p) const;
    std::chrono::nanoseconds InterByteSilence() const;
    void CopyReply(std::span<std::uint8_t> reply);
    void PauseAfterFailedRead(std::uint32_t searchStart);

    int Received = 0;
};

// CRC-16/MODBUS, computed a byte at a time from a table; it goes onto the
// wire low byte first.
std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count);

// The whole length of a function 3 or 16 request once its first `size` bytes
// tell it; 0 while they do not, and for other functions.
std::size_t RequestFrameLength(const std::uint8_t* head, std::size_t size);

// The wire order of a single-precision number's bytes for the two switches:
// D0..D3 in wire order from the number, and back.
std::array<std::uint8_t, 4> FloatToWire(float value, bool inverseBytes, bool inverseWords);
float WireToFloat(const std::uint8_t* wire, bool inverseBytes, bool inverseWords);
