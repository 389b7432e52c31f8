/*
 * Carries out the exchange shared by the serial links: connecting, sending a line and reading one
 * answer line. A connect checks the speed, opens the port, sets 8N1 with RTS held off and clears
 * stale input. A send appends a carriage return and writes it, retrying empty writes as the traits
 * allow. A receive reads byte by byte until a carriage return within AnswerWindowMs. The recursive
 * exchange lock lets SendCommand hold the port across both steps, while TextLock guards the
 * strings and the counters and flags are atomic.
 */
#include "components/SerialLink.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char* const TextPortLocked = "Нельзя менять порт при активном подключении!";
const char* const TextSpeedLocked = "Нельзя менять скорость обмена при активном подключении.";
const char* const TextAlreadyActive = "Не могу переключиться при активном соединении!";
const char* const TextWrongSpeed = "Попытка соединения с неправильной скоростью!";
const char* const TextCannotOpen =
    "Не могу открыть COM-порт.\n\rВозможно, он используется\n\rдругой программой.";
const char* const TextCannotRead = "Не могу узнать состояние порта.";
const char* const TextCannotSet = "Не могу установить параметры порта.";
const char* const TextSendFailed = "Не удалось послать блок информации.";
const char* const TextReceiveFailed = "Не удалось принять блок информации.";
const char* const TextTooLong = "Неожиданно длинный ответ.";
const char* const TextLockBusy = "Захват ресурса.";
const char* const TextSendOk = "Send() OK";
const char* const TextReceiveOk = "Recive() OK";

// This is the pause WriteLine takes before retrying a write that moved no bytes.
constexpr std::uint32_t EmptyWritePauseMs = 50;

}  // namespace

bool SerialLinkSpeedSupported(std::int32_t speed)
{
    static constexpr std::int32_t speeds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                              19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // ConnectToPort refuses any speed outside this list before it opens the port.
    return std::find(std::begin(speeds), std::end(speeds), speed) != std::end(speeds);
}

TSerialLink::TSerialLink(const TSerialLinkTraits& traits)
    : Traits(traits), PortName(traits.PortName), Speed(traits.Speed)
{
}

TSerialLink::~TSerialLink()
{
    // SetActive(false) waits for the exchange lock, so destruction waits for a running exchange on
    // another thread.
    SetActive(false);
}

std::string TSerialLink::ReadText(const std::string& text) const
{
    // The copy is made under the lock, so a reader never sees a string while another thread
    // assigns it.
    std::lock_guard lock(TextLock);
    return text;
}

bool TSerialLink::ChangeText(std::string& text, const std::string& value)
{
    std::lock_guard lock(TextLock);
    if (text == value)
        return false;
    text = value;
    return true;
}

std::string TSerialLink::GetPortName() const
{
    return ReadText(PortName);
}

// Device names are compared exactly: on this system "ttyS0" and "TTYS0" are
// different devices.
void TSerialLink::SetPortName(const std::string& name)
{
    // Setting the current name is ignored and raises no error, even while the link is active.
    if (GetPortName() == name)
        return;
    if (Active) {
        ErrMessage(TextPortLocked);
        return;
    }
    ChangeText(PortName, name);
}

std::string TSerialLink::GetResultStr() const
{
    return ReadText(ResultStr);
}

void TSerialLink::SetResultStr(const std::string& text)
{
    ChangeText(ResultStr, text);
}

std::string TSerialLink::GetStatus() const
{
    return ReadText(Status);
}

void TSerialLink::SetStatus(const std::string& text)
{
    ChangeText(Status, text);
}

void TSerialLink::SetSpeed(std::int32_t speed)
{
    if (Speed == speed)
        return;
    if (Active) {
        ErrMessage(TextSpeedLocked);
        return;
    }
    Speed = speed;
}

void TSerialLink::SetActive(bool active)
{
    if (Active == active)
        return;
    if (active) {
        // Active becomes true only after a successful connect; on failure ConnectToPort has
        // already stored the reason.
        Active = ConnectToPort(Speed) == 1;
        return;
    }
    // Closing waits for the exchange lock without the 250 ms limit.
    std::lock_guard lock(ExchangeLock);
    ClosePort();
}

void TSerialLink::ClosePort()
{
    Port.Close();
    Active = false;
}

void TSerialLink::SetSended(bool sended)
{
    if (Sended == sended)
        return;
    if (sended) {
        // Sended stays true only if the send worked, and Recived is cleared so that a new answer
        // is expected.
        Sended = SendString(CommandText());
        Recived = false;
    } else {
        Sended = false;
    }
}

void TSerialLink::SetRecived(bool recived)
{
    if (Recived == recived)
        return;
    if (recived)
        ReciveString();
    Recived = recived;
}

void TSerialLink::ErrMessage(const std::string& text)
{
    SetStatus(text);
    ++ErrorCounter;
}

// Polled in steps of a millisecond: the timed waits of the C library are
// invisible to the thread checker, which then reports every exchange.
std::unique_lock<std::recursive_mutex> TSerialLink::TakeExchange()
{
    // The returned lock owns the mutex only if it was taken, which callers test with !lock. Since
    // the mutex is recursive, a thread that already holds it gets it again at once.
    std::unique_lock lock(ExchangeLock, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ErrMessage(TextLockBusy);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

int TSerialLink::ConnectToPort(std::int32_t speed)
{
    if (Active) {
        ErrMessage(TextAlreadyActive);
        return 0;
    }
    if (!SerialLinkSpeedSupported(speed)) {
        ErrMessage(TextWrongSpeed);
        return 0;
    }
    std::lock_guard lock(ExchangeLock);
    if (!Port.Open(platform::SerialDevicePath(GetPortName()))) {
        ErrMessage(TextCannotOpen);
        return 0;
    }
    // The derived link's time-outs are kept here: WriteLine applies them and ReadByte derives each
    // read's limit from them.
    Timeouts = LineTimeouts();
    // Both link families hold RTS off: no RTS handshake on their lines.
    const auto line = Port.SetLine8N1(static_cast<std::uint32_t>(speed), platform::RtsControl::HeldOff);
    if (line != platform::SerialLineResult::Applied) {
        // An exclusively held device that nobody uses would block every
        // later open, here and in other programs.
        Port.Close();
        ErrMessage(line == platform::SerialLineResult::ReadFailed ? TextCannotRead : TextCannotSet);
        return 0;
    }
    // Clearing input drops bytes that arrived before the connect, so they are not read as an
    // answer.
    Port.PurgeInput();
    return 1;
}

bool TSerialLink::SendString(const std::string& text)
{
    if (!Active)
        return false;
    auto lock = TakeExchange();
    if (!lock)
        return false;
    const std::string line = text + '\r';
    // A line beyond the send buffer would reach the device cut short.
    if (line.size() > Traits.SendBuffer || !Port.IsOpen()) {
        ErrMessage(TextSendFailed);
        return false;
    }
    // Clearing input before writing makes the next answer read belong to this command.
    Port.PurgeInput();
    const bool written = WriteLine(line);
    if (Traits.PurgeAfterWrite)
        Port.PurgeInput();
    // The send is counted whether or not the write succeeded.
    if (Traits.CountSends)
        ++SendCounter;
    if (!written) {
        ErrMessage(TextSendFailed);
        return false;
    }
    SetStatus(TextSendOk);
    return true;
}

bool TSerialLink::WriteLine(const std::string& line)
{
    Port.SetTimeouts(Timeouts);
    std::size_t sent = 0;
    int emptyWrites = 0;
    while (sent < line.size()) {
        std::size_t n = 0;
        // With a tolerance of 0, the first write either takes the whole line or the result is
        // false; with a higher tolerance, partial writes continue from where they stopped.
        if (!Port.Write(line.data() + sent, line.size() - sent, n))
            return false;
        if (n == 0) {
            if (++emptyWrites > Traits.EmptyWritesTolerated)
                return false;
            platform::Sleep(EmptyWritePauseMs);
            continue;
        }
        sent += n;
        if (Traits.EmptyWritesTolerated == 0)
            break;  // one write, which either took the whole line or failed
    }
    return sent == line.size();
}

std::string TSerialLink::ReciveString()
{
    std::string line;
    return ReceiveLine(line) ? line : std::string();
}

bool TSerialLink::ReceiveLine(std::string& line)
{
    line.clear();
    auto lock = TakeExchange();
    if (!lock || (!Port.IsOpen() && !Traits.WaitWithoutPort))
        return false;
    const std::uint32_t start = platform::TickCount();
    std::string got;
    for (;;) {
        // Unsigned subtraction keeps elapsed correct across a wrap of the tick counter.
        const std::uint32_t elapsed = platform::TickCount() - start;
        if (elapsed > AnswerWindowMs) {
            ErrMessage(TextReceiveFailed);
            return false;
        }
        std::uint8_t byte = 0;
        // The wait is what remains of the window plus 1 ms, so it is never zero: at 400 ms elapsed
        // it is 601 ms.
        const int read = ReadByte(byte, AnswerWindowMs + 1 - elapsed);
        if (read < 0) {
            // The device went away: no answer can come any more.
            ErrMessage(TextReceiveFailed);
            return false;
        }
        // A single read timing out only returns to the window check.
        if (read == 0)
            continue;
        if (byte == '\r') {
            line = got;
            SetResultStr(line);
            SetStatus(TextReceiveOk);
            return true;
        }
        got += static_cast<char>(byte);
        // With an AnswerLimit of 64, the 65th byte refuses the answer.
        if (got.size() > Traits.AnswerLimit) {
            ErrMessage(TextTooLong);
            return false;
        }
    }
}

// Every read is bounded by what is left of the answer's second, whatever
// the line's time-outs say, so no setting can stretch an exchange.
int TSerialLink::ReadByte(std::uint8_t& byte, std::uint32_t waitMs)
{
    if (!Port.IsOpen()) {
        // A receive without a port sleeps out the wait, so it ends as a failed receive after about
        // the window.
        platform::Sleep(waitMs);
        return 0;
    }
    platform::SerialTimeouts t = Timeouts;
    // The sum is 64-bit so that two large 32-bit settings cannot overflow. Multiplier 10, constant
    // 2000 and waitMs 601 give 601, and a zero total waits the whole waitMs.
    const std::uint64_t total = std::uint64_t(t.ReadMultiplier) + t.ReadConstant;
    t.ReadMultiplier = 0;
    t.ReadConstant = static_cast<std::uint32_t>(total == 0 ? waitMs : std::min<std::uint64_t>(total, waitMs));
    Port.SetTimeouts(t);
    std::size_t got = 0;
    if (!Port.Read(&byte, 1, got))
        return -1;
    return got == 1 ? 1 : 0;
}

bool TSerialLink::SendCommand(std::string& answer)
{
    answer.clear();
    // Holding the lock across send and receive keeps another thread's exchange from coming between
    // the command and its answer.
    auto lock = TakeExchange();
    if (!lock)
        return false;
    if (!SendString(CommandText()))
        return false;
    return ReceiveLine(answer);
}
