#pragma once
#include "platform/SerialPort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// What one family of serial instrument links fixes: its defaults, the size
// of its send and answer buffers and how it writes a line.
struct TSerialLinkTraits {
    const char* PortName;
    std::int32_t Speed;
    std::size_t SendBuffer;     // bytes of a line with its carriage return
    std::size_t AnswerLimit;    // answer bytes beyond which the answer is refused
    int EmptyWritesTolerated;   // writes of nothing retried after 50 ms
    bool PurgeAfterWrite;       // discard the receive queue again once written
    bool CountSends;            // every send on an open port adds to SendCounter
    bool WaitWithoutPort;       // a receive without a port runs out its second
};

// The exchange scheme that the Vision PLC and the DCON module links share: a
// command line ended by a carriage return goes out on a serial port held
// exclusively, and one answer line ended by a carriage return comes back
// within a second. Failures land in Status; those reported through
// ErrMessage also count in ErrorCounter. Nothing throws.
//
// An exchange lock serialises the port between threads: an exchange, a
// direct send or receive and closing the port each hold it, so no thread
// closes the port under another one's exchange. A caller that cannot take it
// within 250 ms fails with "Захват ресурса.". Properties may be read and set
// from any thread.
class TSerialLink {
public:
    virtual ~TSerialLink();
    TSerialLink(const TSerialLink&) = delete;
    TSerialLink& operator=(const TSerialLink&) = delete;

    std::string GetPortName() const;
    void SetPortName(const std::string& name);
    std::string GetResultStr() const;
    void SetResultStr(const std::string& text);
    std::int32_t GetSendCounter() const { return SendCounter; }
    void SetSendCounter(std::int32_t n) { SendCounter = n; }
    std::int32_t GetErrorCounter() const { return ErrorCounter; }
    void SetErrorCounter(std::int32_t n) { ErrorCounter = n; }
    std::string GetStatus() const;
    void SetStatus(const std::string& text);
    bool GetActive() const { return Active; }
    void SetActive(bool active);
    bool GetSended() const { return Sended; }
    void SetSended(bool sended);
    std::int32_t GetSpeed() const { return Speed; }
    void SetSpeed(std::int32_t speed);
    bool GetRecived() const { return Recived; }
    void SetRecived(bool recived);

    // Status = text, ErrorCounter + 1.
    void ErrMessage(const std::string& text);
    // Opens `PortName` exclusively and sets the line; 1 on success, else 0
    // with the reason in Status and the device released again.
    int ConnectToPort(std::int32_t speed);
    // Sends text and a carriage return; false without a message when the
    // port is not open.
    bool SendString(const std::string& text);
    // The next answer line without its carriage return; empty on failure,
    // leaving ResultStr as it was.
    std::string ReciveString();
    // Sends the current command and takes its answer; true only when both
    // succeeded in this call.
    bool SendCommand(std::string& answer);

    static constexpr int LockWaitMs = 250;
    static constexpr std::uint32_t AnswerWindowMs = 1000;

protected:
    explicit TSerialLink(const TSerialLinkTraits& traits);

    // The command line that SetSended and SendCommand send.
    virtual std::string CommandText() const = 0;
    // The serial time-outs applied when the port opens.
    virtual platform::SerialTimeouts LineTimeouts() const = 0;

    // The exchange lock, taken within 250 ms or refused with "Захват
    // ресурса."; the caller holds it as long as the returned object lives.
    std::unique_lock<std::recursive_mutex> TakeExchange();
    void ClearSended() { Sended = false; }
    // Texts of the derived links share the links' text lock.
    std::string ReadText(const std::string& text) const;
    // Stores `value` in `text` when it differs; true when it did.
    bool ChangeText(std::string& text, const std::string& value);

private:
    bool WriteLine(const std::string& line);
    bool ReceiveLine(std::string& line);
    // One byte within `waitMs`: 1 when it came, 0 on time-out, -1 on a port
    // failure.
    int ReadByte(std::uint8_t& byte, std::uint32_t waitMs);
    void ClosePort();

    const TSerialLinkTraits Traits;
    mutable std::mutex TextLock;
    std::recursive_mutex ExchangeLock;
    platform::TSerialPort Port;
    platform::SerialTimeouts Timeouts;
    std::string PortName;
    std::string ResultStr;
    std::string Status;
    std::atomic<std::int32_t> SendCounter{0};
    std::atomic<std::int32_t> ErrorCounter{0};
    std::atomic<std::int32_t> Speed;
    std::atomic<bool> Active{false};
    std::atomic<bool> Sended{false};
    std::atomic<bool> Recived{false};
};

// The speeds that both links accept.
bool SerialLinkSpeedSupported(std::int32_t speed);
