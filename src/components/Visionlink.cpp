/*
 * Talks to a PLC over a serial line using text queries. Each query is STX, then the unit ID as two
 * hex digits, then a command, then a two-digit hex checksum of the unit ID and command. Each block
 * call checks the address and count, builds its command with BlockHead, and passes it to
 * PrepareCommand, which rebuilds QueryString. GetQueryRez then sends the query and strips the
 * answer's STX1, checksum and first four characters. In emulation mode the same calls read and
 * write decimal text lines instead of using the line. Each block call holds the lock from
 * TakeExchange for its whole run, and refusals set a status text.
 */
#include "components/Visionlink.h"

#include "platform/Beep.h"

#include <cctype>
#include <cstdint>
#include <charconv>
#include <cstdio>

namespace {

const char* const TextTooShort = "Answer too short.";
const char* const TextNoStx1 = "STX1 is missing in answer.";
const char* const TextBadCrc = "CRC check error.";
const char* const TextConvertError = "Int convert error.";
const char* const TextBadBlock = "Address or count out of range.";
const char* const TextBadValue = "Value out of range.";

// The address must fit BlockHead's four hex digits and the count its two.
constexpr std::int32_t MaxAddress = 0xFFFF;
constexpr std::int32_t MaxCount = 255;

// Fixed line time-outs of the PLC: 50 ms between bytes, 30 ms a byte plus
// 100 ms for a read, 50 ms a byte plus 100 ms for a write.
constexpr platform::SerialTimeouts VisionTimeouts{50, 30, 100, 50, 100};

const TSerialLinkTraits VisionTraits{
    .PortName = "COM1",
    .Speed = 57600,
    .SendBuffer = 100,
    .AnswerLimit = 900,
    .EmptyWritesTolerated = 0,
    .PurgeAfterWrite = true,
    .CountSends = true,
    .WaitWithoutPort = false,
};

std::string Hex(std::uint32_t value, int digits)
{
    char buf[16];
    // The value is padded to `digits` upper-case hex digits, but a wider value is not cut:
    // Hex(0x123, 2) gives "123", so a unit ID above 255 lengthens the query.
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // Case is ignored, so a checksum received as "2a" matches a computed "2A".
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The whole text as a number of `base`, surrounding blanks allowed.
bool ParseWhole(const std::string& text, int base, std::int64_t& value)
{
    // Only spaces and tabs count as blanks. Empty or all-blank text fails.
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    auto [ptr, ec] = std::from_chars(begin, end, value, base);
    // from_chars must use up every character up to the last non-blank. It accepts a leading minus
    // but no plus or 0x prefix.
    return ec == std::errc{} && ptr == end;
}

}  // namespace

TVisionLink::TVisionLink() : TSerialLink(VisionTraits)
{
    // The default command follows BlockHead's layout: RW, address 0000, count 01. Setting it
    // builds the first query.
    SetCommandLine("RW000001");
}

platform::SerialTimeouts TVisionLink::LineTimeouts() const
{
    return VisionTimeouts;
}

std::string TVisionLink::GetQueryString() const
{
    return ReadText(QueryString);
}

void TVisionLink::SetQueryString(const std::string& text)
{
    ChangeText(QueryString, text);
    ClearSended();
}

std::string TVisionLink::GetSTX() const
{
    return ReadText(STX);
}

void TVisionLink::SetSTX(const std::string& text)
{
    ChangeText(STX, text);
}

std::string TVisionLink::GetCRC() const
{
    return ReadText(CRC);
}

std::string TVisionLink::GetCommandLine() const
{
    return ReadText(CommandLine);
}

void TVisionLink::SetCommandLine(const std::string& text)
{
    if (ChangeText(CommandLine, text))
        UpdateQueryString();
}

std::int32_t TVisionLink::GetUnitID() const
{
    return UnitID;
}

void TVisionLink::SetUnitID(std::int32_t id)
{
    if (UnitID == id)
        return;
    UnitID = id;
    UpdateQueryString();
}

std::string TVisionLink::GetSTX1() const
{
    return ReadText(STX1);
}

void TVisionLink::SetSTX1(const std::string& text)
{
    ChangeText(STX1, text);
}

void TVisionLink::SetEmulBitArray(TLines* list)
{
    // A null list falls back to the object's own lines, so EmulBits always points to a list.
    EmulBits = list ? list : &OwnBits;
}

std::string TVisionLink::CalcCRC(const std::string& text)
{
    // The checksum is the byte sum modulo 256 in two hex digits. For example, "00RW000001" sums to
    // 554, and 554 mod 256 = 42, which gives "2A".
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    return Hex(sum % 256, 2);
}

void TVisionLink::UpdateQueryString()
{
    // STX is left out of the checksum; only the unit ID and command are summed.
    const std::string body = Hex(static_cast<std::uint32_t>(UnitID), 2) + GetCommandLine();
    const std::string crc = CalcCRC(body);
    ChangeText(CRC, crc);
    SetQueryString(GetSTX() + body + crc);
}

bool TVisionLink::GetQueryRez(std::string& data)
{
    if (!SendCommand(data))
        return false;
    const std::string stx1 = GetSTX1();
    // After STX1 the answer must have at least four characters: the two checksum digits plus two
    // more.
    if (data.size() < stx1.size() + 4) {
        SetStatus(TextTooShort);
        return false;
    }
    if (!SameIgnoringCase(data.substr(0, stx1.size()), stx1)) {
        SetStatus(TextNoStx1);
        return false;
    }
    data.erase(0, stx1.size());
    const std::string received = data.substr(data.size() - 2);
    data.erase(data.size() - 2);
    // The received checksum covers everything between STX1 and itself, including the four leading
    // characters that are dropped next.
    if (!SameIgnoringCase(CalcCRC(data), received)) {
        SetStatus(TextBadCrc);
        return false;
    }
    data.erase(0, std::min<std::size_t>(4, data.size()));
    return true;
}

// The query is rebuilt even for an unchanged command, so that a query line
// set by hand in between never goes out in its place.
void TVisionLink::PrepareCommand(const std::string& command)
{
    if (GetCommandLine() == command)
        UpdateQueryString();
    else
        SetCommandLine(command);
}

bool TVisionLink::Refuse(const char* text)
{
    SetStatus(text);
    return false;
}

bool TVisionLink::BlockFits(std::int32_t address, std::int32_t count)
{
    // Valid addresses run from 0 to 0xFFFF and counts from 1 to 255.
    if (address < 0 || address > MaxAddress || count < 1 || count > MaxCount)
        return Refuse(TextBadBlock);
    return true;
}

std::string TVisionLink::BlockHead(const char* code, std::int32_t address, std::int32_t count)
{
    return code + Hex(static_cast<std::uint32_t>(address), 4) + Hex(static_cast<std::uint32_t>(count), 2);
}

bool TVisionLink::EmulRead(const TLines& lines, std::int32_t address, std::int32_t count,
                           std::vector<std::int32_t>& values)
{
    values.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t k = 0; k < count; ++k) {
        // Line index = address + k. Lines past the end of the list read as 0. A line that is not a
        // whole decimal number within int32 fails the whole read and leaves `values` partly
        // filled.
        const std::size_t line = static_cast<std::size_t>(address + k);
        if (line >= lines.size())
            continue;
        std::int64_t value = 0;
        if (!ParseWhole(lines[line], 10, value) || value < INT32_MIN || value > INT32_MAX)
            return Refuse(TextConvertError);
        values[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(value);
    }
    return true;
}

void TVisionLink::EmulWrite(TLines& lines, std::int32_t address, std::span<const std::int32_t> values)
{
    const std::size_t end = static_cast<std::size_t>(address) + values.size();
    // The list grows with "0" lines up to the end of the block, so lines skipped before `address`
    // read as zero later.
    if (lines.size() < end)
        lines.resize(end, "0");
    for (std::size_t k = 0; k < values.size(); ++k)
        lines[static_cast<std::size_t>(address) + k] = std::to_string(values[k]);
}

bool TVisionLink::GetBitArray(std::int32_t address, std::int32_t count, std::vector<bool>& bits)
{
    auto lock = TakeExchange();
    if (!lock || !BlockFits(address, count))
        return false;
    bits.assign(static_cast<std::size_t>(count), false);
    if (EmulFlag) {
        std::vector<std::int32_t> values;
        if (!EmulRead(*EmulBits, address, count, values))
            return false;
        for (std::size_t k = 0; k < values.size(); ++k)
            bits[k] = values[k] != 0;
        return true;
    }
    PrepareCommand(BlockHead("RB", address, count));
    std::string data;
    if (!GetQueryRez(data) || data.size() < static_cast<std::size_t>(count))
        return false;
    // The answer has one character per bit and only '1' sets a bit; extra characters are ignored.
    for (std::size_t k = 0; k < bits.size(); ++k)
        bits[k] = data[k] == '1';
    return true;
}

bool TVisionLink::SetBitArray(std::int32_t address, std::int32_t count, const std::vector<bool>& bits)
{
    auto lock = TakeExchange();
    if (!lock || !BlockFits(address, count))
        return false;
    if (bits.size() < static_cast<std::size_t>(count))
        return Refuse(TextBadValue);
    if (EmulFlag) {
        // Each bit becomes the int 0 or 1 for the emulated lines.
        std::vector<std::int32_t> values(bits.begin(), bits.begin() + count);
        EmulWrite(*EmulBits, address, values);
        return true;
    }
    std::string command = BlockHead("SB", address, count);
    // After the head comes one '0' or '1' character per bit.
    for (std::int32_t k = 0; k < count; ++k)
        command += bits[static_cast<std::size_t>(k)] ? '1' : '0';
    PrepareCommand(command);
    std::string data;
    return GetQueryRez(data);
}

bool TVisionLink::ParseInts(const std::string& data, std::int32_t count, std::size_t width,
                            std::vector<std::int32_t>& values)
{
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
        std::int64_t value = 0;
        // Each value is `width` hex digits: 4 for words and 8 for longs. "FFFF" at width 4 stays
        // 65535, while "FFFFFFFF" at width 8 becomes -1 through the uint32 cast.
        const std::string digits = data.substr(k * width, width);
        // Blanks and signs are refused here because ParseWhole would allow surrounding blanks and
        // from_chars a minus.
        if (digits.find_first_of(" \t+-") != std::string::npos || !ParseWhole(digits, 16, value)) {
            platform::Beep();
            return Refuse(TextConvertError);
        }
        values[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    return true;
}

bool TVisionLink::GetIntArray(std::int32_t address, std::int32_t count, std::vector<std::int32_t>& values,
                              bool isLong)
{
    auto lock = TakeExchange();
    if (!lock || !BlockFits(address, count))
        return false;
    if (EmulFlag)
        return EmulRead(isLong ? EmulLongs : EmulInts, address, count, values);
    values.assign(static_cast<std::size_t>(count), 0);
    const std::size_t width = isLong ? 8 : 4;
    PrepareCommand(BlockHead(isLong ? "RNL" : "RW", address, count));
    std::string data;
    // A short answer returns false without setting a new status.
    if (!GetQueryRez(data) || data.size() < static_cast<std::size_t>(count) * width)
        return false;
    return ParseInts(data, count, width, values);
}

bool TVisionLink::SetIntArray(std::int32_t address, std::int32_t count, std::span<const std::int32_t> values,
                              bool isLong)
{
    auto lock = TakeExchange();
    if (!lock || !BlockFits(address, count))
        return false;
    if (values.size() < static_cast<std::size_t>(count))
        return Refuse(TextBadValue);
    // Only the first `count` values are used, even when more are given.
    values = values.first(static_cast<std::size_t>(count));
    for (std::int32_t v : values)
        if (!isLong && (v < -32768 || v > 65535))
            return Refuse(TextBadValue);
    if (EmulFlag) {
        EmulWrite(isLong ? EmulLongs : EmulInts, address, values);
        return true;
    }
    std::string command = BlockHead(isLong ? "SNL" : "SW", address, count);
    for (std::int32_t v : values)
        command += isLong ? Hex(static_cast<std::uint32_t>(v), 8) : Hex(static_cast<std::uint16_t>(v), 4);
    PrepareCommand(command);
    std::string data;
    return GetQueryRez(data);
}
