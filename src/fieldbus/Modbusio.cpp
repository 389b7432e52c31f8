#include "fieldbus/Modbusio.h"

#include "eventlog/Eventlog.h"
#include "fieldbus/PortTimeouts.h"
#include "platform/Clock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

const char* const TextWrongSpeed = "Попытка соединения с неправильной скоростью!";
const char* const CaptionFatal = "Фатальная ошибка!";
const char* const TextCannotOpen =
    "Не могу открыть COM-порт.\n\rВозможно, он используется\n\rдругой программой.";
const char* const TextCannotRead = "Не могу узнать состояние порта.";
const char* const TextCannotSet = "Не могу установить параметры порта.";
const char* const TextNotConnected = "Поорт не подключен!";
const char* const TextTooLarge = "Попытка передать слишком большой блок информации!";
const char* const TextSendFailed = "Не удалось послать блок информации.";
const char* const TextWrongReply = "Неправильный ответ контроллера. Проверте аппаратуру.";
const char* const TextNoReply = "Нет ответа от контроллера. Проверте аппаратуру.";
const char* const TextFunctionFailed = "Ответ не передан полностью. Проверте аппаратуру.";
const char* const TextFunctionMissing = "Ответ передан не полностью. Проверте аппаратуру.";
const char* const TextUnexpected = "Неожиданный ответ";
const char* const TextDataShort = "Ответ не передан полностью (bCounter). Проверте аппаратуру.";
const char* const TextBadCrc = "Ошибка контрольной суммы (bCounter). Проверте кабель.";
const char* const TextBusy = "Выполнение предыдущей команды еще не завершено.";
const char* const CaptionError = "Ошибка";
const char* const TextBadAnswer = "Неправильный ответ на запрос.";

constexpr int MaxFrame = 500;          // request bytes before the CRC; also the reply cut-off
constexpr std::uint32_t ReplyWindowMs = 400;
constexpr int MaxSkipped = 130;
constexpr std::uint32_t PauseAfterSendMs = 40;
constexpr int UnknownLength = 512;
constexpr int ExceptionFrame = 5;   // address, function | 0x80, code, CRC
constexpr int WriteReplyFrame = 8;  // address, 16, register, quantity, CRC

// A reply of unknown length that reaches this many bytes is discarded.
int ReplyCutOff(int length)
{
    return std::max(3, std::min(length, MaxFrame + 1));
}

// A read without any total limit would let a silent device hang the bus
// thread, or spin it when reads return at once; such reads get the default
// constant.
platform::SerialTimeouts BoundedReads(platform::SerialTimeouts t)
{
    if (t.ReadMultiplier == 0 && t.ReadConstant == 0)
        t.ReadConstant = platform::SerialTimeouts{}.ReadConstant;
    return t;
}

// The CRC of each byte value run through the reflected polynomial 0xA001,
// bit by bit, once at compile time.
constexpr std::array<std::uint16_t, 256> CrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned crc = value;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[value] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

// Wire position k carries byte Order[k] of the number (byte 3 the most
// significant), indexed by [InverseBytes][InverseWords].
constexpr int WireOrder[2][2][4] = {
    {{0, 1, 2, 3}, {2, 3, 0, 1}},
    {{3, 2, 1, 0}, {1, 0, 3, 2}},
};

void PutRegister(std::uint8_t* at, std::uint16_t reg)
{
    at[0] = static_cast<std::uint8_t>(reg >> 8);
    at[1] = static_cast<std::uint8_t>(reg & 0xFF);
}

}  // namespace

std::array<std::uint8_t, 4> FloatToWire(float value, bool inverseBytes, bool inverseWords)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    std::array<std::uint8_t, 4> wire{};
    for (int k = 0; k < 4; ++k)
        wire[k] = static_cast<std::uint8_t>(bits >> (8 * WireOrder[inverseBytes][inverseWords][k]));
    return wire;
}

float WireToFloat(const std::uint8_t* wire, bool inverseBytes, bool inverseWords)
{
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= std::uint32_t(wire[k]) << (8 * WireOrder[inverseBytes][inverseWords][k]);
    return std::bit_cast<float>(bits);
}

std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

std::size_t RequestFrameLength(const std::uint8_t* head, std::size_t size)
{
    if (size >= 2 && head[1] == 3)
        return 8;
    if (size >= 7 && head[1] == 16)
        return 9 + head[6];
    return 0;
}

TModBUS::~TModBUS()
{
    Close();
}

void TModBUS::SetError(const std::string& text)
{
    LastError = text;
}

bool TModBUS::Fail(const char* text)
{
    SetError(text);
    return false;
}

bool TModBUS::Counted(bool ok)
{
    Count(&TLineCounters::Exchanges);
    if (!ok)
        Count(&TLineCounters::Failed);
    return ok;
}

void TModBUS::Count(std::atomic<std::uint64_t> TLineCounters::*counter)
{
    if (Counters)
        (Counters->*counter).fetch_add(1, std::memory_order_relaxed);
}

bool TModBUS::SupportedSpeed(int speed)
{
    static constexpr int speeds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return std::find(std::begin(speeds), std::end(speeds), speed) != std::end(speeds);
}

bool TModBUS::Open(int speed)
{
    if (!SupportedSpeed(speed)) {
        // Told, not shown: the caller's line of the failed open follows it.
        AddEvent(TEventLevel::Error, std::string(CaptionFatal) + ": " + TextWrongSpeed);
        return false;
    }
    if (!Port.Open(platform::SerialDevicePath(PortName)))
        return Fail(TextCannotOpen);
    Port.SetTimeouts(BoundedReads(ReadTimeoutFile(TimeoutFilePath(PortName))));
    const auto line = Port.SetLine8N1(static_cast<std::uint32_t>(speed));
    if (line != platform::SerialLineResult::Applied) {
        // Released, so that the next Open finds the device free.
        Port.Close();
        return Fail(line == platform::SerialLineResult::ReadFailed ? TextCannotRead : TextCannotSet);
    }
    Port.PurgeInput();
    BaudRate = speed;
    Connected = true;
    return true;
}

bool TModBUS::Close()
{
    if (Port.IsOpen()) {
        Port.Close();
        Connected = false;
    }
    return true;
}

std::uint16_t TModBUS::GetCRC(const std::uint8_t* bytes, int count)
{
    if (!bytes && count > 0) {
        FaultFlag = true;
        FaultText = "Ошибка в GetCRC";
        return 0;
    }
    return ModbusCrc(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
}

bool TModBUS::SendComBlock(const std::uint8_t* frame, int length)
{
    try {
        if (!Connected)
            return Fail(TextNotConnected);
        if (length > MaxFrame)
            return Fail(TextTooLarge);
        if (length < 0 || (!frame && length > 0))
            return Fail(TextSendFailed);
        if (frame != TxBuffer.data())
            std::memmove(TxBuffer.data(), frame, static_cast<std::size_t>(length));
        const std::uint16_t crc = GetCRC(TxBuffer.data(), length);
        TxBuffer[length] = static_cast<std::uint8_t>(crc & 0xFF);
        TxBuffer[length + 1] = static_cast<std::uint8_t>(crc >> 8);
        const std::size_t total = static_cast<std::size_t>(length) + 2;
        std::size_t written = 0;
        if (!Port.Write(TxBuffer.data(), total, written) || written != total)
            return Fail(TextSendFailed);
        // Whatever came before the request has left (a late reply, noise, the
        // echo of a two-wire line) is discarded with one flush.
        Port.Drain();
        Port.PurgeInput();
        platform::Sleep(PauseAfterSendMs);
        return true;
    } catch (...) {
        FaultFlag = true;
        FaultText = "Ошибка в SendComBlock";
        return false;
    }
}

// A port that fails at once (unplugged, hung up) would otherwise turn the
// search into a busy loop; wait what one read may wait instead.
void TModBUS::PauseAfterFailedRead(std::uint32_t searchStart)
{
    const auto& t = Port.Timeouts();
    const std::uint32_t elapsed = platform::TickCount() - searchStart;
    if (elapsed >= ReplyWindowMs)
        return;
    const std::uint32_t oneRead = std::max<std::uint32_t>(1, t.ReadMultiplier + t.ReadConstant);
    platform::Sleep(std::min(oneRead, ReplyWindowMs - elapsed));
}

// Bytes before the device's address are skipped one by one, as they come;
// the address and what followed it in the same read start RxBuffer.
bool TModBUS::FindAddress(std::size_t room)
{
    const std::uint32_t start = platform::TickCount();
    int skipped = 0;
    while (platform::TickCount() - start < ReplyWindowMs) {
        std::size_t got = 0;
        if (!Port.Read(RxBuffer.data(), 1, got, room)) {
            PauseAfterFailedRead(start);
            continue;
        }
        for (std::size_t i = 0; i < got; ++i) {
            if (static_cast<std::int32_t>(RxBuffer[i]) == DevNum) {
                std::memmove(RxBuffer.data(), RxBuffer.data() + i, got - i);
                Received = static_cast<int>(got - i);
                return true;
            }
            if (++skipped >= MaxSkipped)
                return Fail(TextWrongReply);
        }
    }
    Count(&TLineCounters::Timeouts);
    return Fail(TextNoReply);
}

bool TModBUS::ReadFunctionByte(std::size_t room)
{
    if (Received < 2) {
        std::size_t got = 0;
        if (!Port.Read(&RxBuffer[1], 1, got, room - 1))
            return Fail(TextFunctionFailed);
        if (got == 0)
            return Fail(TextFunctionMissing);
        Received += static_cast<int>(got);
    }
    if (CheckFunction && RxBuffer[1] != FuncCode)
        return Fail(TextUnexpected);
    return true;
}

void TModBUS::CopyReply(std::span<std::uint8_t> reply)
{
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(ReplyLength), reply.size());
    std::copy_n(RxBuffer.begin(), n, reply.begin());
}

bool TModBUS::ReceiveKnownLength(std::span<std::uint8_t> reply, int dataLength)
{
    const int frame = dataLength + 4;
    if (Received < frame) {
        const auto due = static_cast<std::size_t>(frame - Received);
        std::size_t got = 0;
        if (!Port.Read(&RxBuffer[static_cast<std::size_t>(Received)], due, got) || got < due)
            return Fail(TextDataShort);
    }
    const std::uint16_t crc = GetCRC(RxBuffer.data(), dataLength + 2);
    if (crc != RxBuffer[dataLength + 2] + 256 * RxBuffer[dataLength + 3]) {
        Count(&TLineCounters::CrcFailures);
        return Fail(TextBadCrc);
    }
    ReplyLength = dataLength + 4;
    CopyReply(reply);
    return true;
}

// Where the reply frame ends, as far as its bytes up to `p` tell: function 3
// carries its byte count, function 16 and an exception reply have a fixed
// length. Other functions have no rule; their replies end by silence alone.
int TModBUS::FrameEnd(int p) const
{
    const std::uint8_t function = RxBuffer[1];
    if (function & 0x80)
        return ExceptionFrame;
    if (function == 16)
        return WriteReplyFrame;
    if (function == 3)
        return p < 3 ? 3 : 5 + RxBuffer[2];
    return std::numeric_limits<int>::max();
}

// Where the frame most likely ends: before a register reply's byte count is
// in, as long as the request sent asked for. It only paces the wait.
int TModBUS::LikelyFrameEnd(int p) const
{
    const bool countDue = RxBuffer[1] == 3 && p < 3 && TxBuffer[1] == 3;
    return countDue ? 5 + 2 * (TxBuffer[4] << 8 | TxBuffer[5]) : FrameEnd(p);
}

// The line's inter-byte time-out: RInterval, and never less than 3.5
// character times, since a slow line keeps its bytes that far apart.
std::chrono::nanoseconds TModBUS::InterByteSilence() const
{
    const std::uint32_t interval = Port.Timeouts().ReadInterval;
    const bool set = interval != 0 && interval != platform::SerialIntervalImmediate;
    const auto floor = platform::CharacterTime(static_cast<std::uint32_t>(BaudRate)) * 7 / 2;
    return std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(set ? interval : 0), floor);
}

// The reply ends when the frame its function code announces is complete or
// when the line stays silent for the inter-byte time-out, whichever comes
// first. A reply that reaches `length` (or runs past the frame limit) is
// discarded.
bool TModBUS::ReceiveUnknownLength(std::span<std::uint8_t> reply, int length)
{
    const int limit = ReplyCutOff(length);
    const auto silence = InterByteSilence();
    int p = Received;
    int due = std::min(FrameEnd(p), limit);
    while (p < due) {
        const int likely = std::clamp(LikelyFrameEnd(p), due, limit);
        std::size_t got = 0;
        if (!Port.ReadFrame(&RxBuffer[static_cast<std::size_t>(p)], static_cast<std::size_t>(due - p),
                            silence, got, static_cast<std::size_t>(limit - p),
                            static_cast<std::size_t>(likely - p)))
            return Fail(TextDataShort);
        p += static_cast<int>(got);
        const bool silent = p < due;
        due = std::min(FrameEnd(p), limit);
        if (silent)
            break;
    }
    // Bytes read ahead past the frame's end are no part of it.
    p = std::min(p, due);
    if (p >= limit) {
        Port.PurgeInput();
        return true;
    }
    ReplyLength = p;
    CopyReply(reply);
    return true;
}

bool TModBUS::ReciveComBlock(std::span<std::uint8_t> reply, int length, bool knownLength)
{
    try {
        if (!Connected)
            return Fail(TextNotConnected);
        ReplyLength = 0;
        Received = 0;
        std::fill_n(RxBuffer.begin(), 512, 0);
        // A known length bounds the frame; otherwise the cut-off does.
        const int room = knownLength ? (length & 0xFF) + 4 : ReplyCutOff(length);
        if (!FindAddress(static_cast<std::size_t>(room)) || !ReadFunctionByte(static_cast<std::size_t>(room)))
            return false;
        if (knownLength)
            return ReceiveKnownLength(reply, length & 0xFF);
        return ReceiveUnknownLength(reply, length);
    } catch (...) {
        FaultFlag = true;
        FaultText = "Ошибка в ReciveComBlock";
        return false;
    }
}

bool TModBUS::Exchange(const std::uint8_t* payload, int payloadLength,
                       std::span<std::uint8_t> reply, int expectedLength)
{
    if (Busy.exchange(true)) {
        // LastError belongs to the exchange that runs: the refusal is told.
        AddEvent(TEventLevel::Error, std::string(CaptionError) + ": " + TextBusy);
        return false;
    }
    try {
        LastError.clear();
        FaultFlag = false;
        FaultText.clear();
        TxBuffer.fill(0);
        RxBuffer.fill(0);
        ReplyLength = 0;
        TxBuffer[0] = static_cast<std::uint8_t>(DevNum & 0xFF);
        TxBuffer[1] = FuncCode;
        // What cannot fit the buffer is far beyond the frame limit anyway,
        // so sending refuses it as too large.
        const int fits = std::clamp(payloadLength, 0, static_cast<int>(TxBuffer.size()) - 4);
        if (payload)
            std::copy_n(payload, fits, TxBuffer.begin() + 2);
        SendComBlock(TxBuffer.data(), fits + 2);
        if (expectedLength > 0)
            ReciveComBlock(reply, expectedLength, true);
        else
            ReciveComBlock(reply, UnknownLength, false);
    } catch (...) {
    }
    Busy = false;
    return true;
}

bool TModBUS::RequestRegisters(std::uint16_t reg, std::uint8_t count,
                               std::span<std::uint8_t> reply)
{
    FuncCode = 3;
    std::uint8_t payload[4] = {0, 0, 0x00, count};
    PutRegister(payload, reg);
    return Exchange(payload, 4, reply, 0);
}

// A register reply carries its `count` registers and a CRC that matches
// them; a reply cut short before the value is no answer, and a value whose
// CRC does not match (noise on the line) fails without a message.
bool TModBUS::RegisterReplyValid(std::span<const std::uint8_t> reply, int count)
{
    const int data = 3 + 2 * count;
    if (ReplyLength < data)
        return Fail(TextBadAnswer);
    if (reply[2] != 2 * count)
        return false;
    if (GetCRC(reply.data(), data) == reply[data] + 256 * reply[data + 1])
        return true;
    Count(&TLineCounters::CrcFailures);
    return false;
}

bool TModBUS::ReadInt(std::uint16_t reg, std::int32_t& value)
{
    std::array<std::uint8_t, 32> reply{};
    if (!Counted(RequestRegisters(reg, 1, reply) && RegisterReplyValid(reply, 1)))
        return false;
    value = 256 * reply[3] + reply[4];
    return true;
}

bool TModBUS::ReadFloat(std::uint16_t reg, float& value)
{
    std::array<std::uint8_t, 32> reply{};
    if (!Counted(RequestRegisters(reg, 2, reply) && RegisterReplyValid(reply, 2)))
        return false;
    value = WireToFloat(&reply[3], InverseBytes, InverseWords);
    return true;
}

// A write is done only when the device echoed it: its address, function 16,
// the register and the quantity of two, under a matching CRC. An exception
// reply or silence leaves the reception's message.
bool TModBUS::WriteFloat(std::uint16_t reg, float value)
{
    return Counted(WriteFloatOnce(reg, value));
}

bool TModBUS::WriteFloatOnce(std::uint16_t reg, float value)
{
    FuncCode = 16;
    std::uint8_t payload[9] = {0, 0, 0x00, 0x02, 0x04};
    PutRegister(payload, reg);
    const auto wire = FloatToWire(value, InverseBytes, InverseWords);
    std::copy(wire.begin(), wire.end(), payload + 5);
    std::array<std::uint8_t, 100> reply{};
    if (!Exchange(payload, 9, reply, 0) || ReplyLength == 0)
        return false;
    const bool echoed = ReplyLength == WriteReplyFrame && std::equal(payload, payload + 4, &reply[2]) &&
                        GetCRC(reply.data(), 6) == reply[6] + 256 * reply[7];
    return echoed || Fail(TextBadAnswer);
}
