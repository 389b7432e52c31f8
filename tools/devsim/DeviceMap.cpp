/*
 * Parses a line-based map of values held in the registers of numbered slaves. Each value is an
 * int16 in one register or a float32 in two, either a constant or a sine wave over time. WordsAt
 * turns a value into 16-bit words at a given second, with a chosen byte order, unless a write has
 * stored words of its own. TDeviceMap keeps the values in Items and indexes each register they
 * occupy by its (slave, register) pair; Add refuses overlaps, and Find, Covers, HasSlave and
 * Slaves answer from that index.
 */
#include "DeviceMap.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <sstream>

namespace {

// These are the accepted byte orders; letter A names the number's most significant byte.
const char* const Orders[] = {"ABCD", "CDAB", "BADC", "DCBA"};

bool ParseNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // isfinite rejects the nan and inf that from_chars would accept, so those words reach
    // ParseSpecial instead.
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool ParseInteger(const std::string& text, int low, int high, int& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// A register that holds no number, for a device that misbehaves on purpose.
bool ParseSpecial(const std::string& text, double& value)
{
    // The special value goes into Mean; Amplitude and PeriodS are left unchanged.
    if (text == "nan")
        value = std::numeric_limits<double>::quiet_NaN();
    else if (text == "inf" || text == "-inf")
        value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    else
        return false;
    return true;
}

// "sine(mean,amplitude,period_s)", a plain number, nan, inf or -inf.
void ParseValue(const std::string& text, TMappedValue& v, int line)
{
    if (ParseNumber(text, v.Mean) || ParseSpecial(text, v.Mean))
        return;
    const std::string head = "sine(";
    std::vector<double> args;
    if (text.starts_with(head) && text.ends_with(")")) {
        std::stringstream inner(text.substr(head.size(), text.size() - head.size() - 1));
        double number = 0;
        // A part that fails to parse becomes NaN so the check below refuses it; "sine(10,2,60)"
        // gives mean 10, amplitude 2 and a period of 60 s.
        for (std::string part; std::getline(inner, part, ',');)
            args.push_back(ParseNumber(part, number) ? number : NAN);
    }
    auto bad = [](double a) { return std::isnan(a); };
    if (args.size() != 3 || std::any_of(args.begin(), args.end(), bad))
        throw EMapError(line, "value must be a number or sine(mean,amplitude,period_s), not '"
                                  + text + "'");
    // A positive period is also what WordsAt uses to tell a sine from a constant.
    if (args[2] <= 0)
        throw EMapError(line, "the period of sine() must be above 0 seconds");
    v.Mean = args[0];
    v.Amplitude = args[1];
    v.PeriodS = args[2];
}

// Blanks inside sine(...) would split the field.
std::string JoinParentheses(const std::string& text)
{
    std::string out;
    int depth = 0;
    for (char c : text) {
        // Depth is updated before the test, so "sine(10, 2, 60)" becomes "sine(10,2,60)", while a
        // blank after the closing parenthesis still separates fields.
        depth += (c == '(') - (c == ')');
        if (depth > 0 && (c == ' ' || c == '\t'))
            continue;
        out += c;
    }
    return out;
}

TMappedValue ParseLine(const std::vector<std::string>& f, int line)
{
    if (f.size() < 4 || f.size() > 5)
        throw EMapError(line, "expected 'slave register kind value [order]'");
    TMappedValue v;
    v.Line = line;
    int reg = 0;
    if (!ParseInteger(f[0], 1, 247, v.Slave))
        throw EMapError(line, "slave must be 1 to 247, not '" + f[0] + "'");
    if (!ParseInteger(f[1], 0, 65535, reg))
        throw EMapError(line, "register must be 0 to 65535, not '" + f[1] + "'");
    v.Register = static_cast<std::uint16_t>(reg);
    if (f[2] == "int16")
        v.Kind = TValueKind::Int16;
    else if (f[2] == "float32")
        v.Kind = TValueKind::Float32;
    else
        throw EMapError(line, "kind must be int16 or float32, not '" + f[2] + "'");
    ParseValue(f[3], v, line);
    if (f.size() == 5) {
        if (v.Kind != TValueKind::Float32)
            throw EMapError(line, "a byte order belongs to float32 values only");
        if (std::find(std::begin(Orders), std::end(Orders), f[4]) == std::end(Orders))
            throw EMapError(line, "order must be ABCD, CDAB, BADC or DCBA, not '" + f[4] + "'");
        v.Order = f[4];
    }
    // The whole swing, mean ± |amplitude|, must fit both the signed and unsigned readings; mean
    // 65000 with amplitude 1000 reaches 66000 and is refused, and nan or inf fail every
    // comparison.
    if (v.Kind == TValueKind::Int16 && !(v.Mean - std::abs(v.Amplitude) >= -32768
                                         && v.Mean + std::abs(v.Amplitude) <= 65535))
        throw EMapError(line, "an int16 value must stay within -32768 to 65535");
    // A float32 occupies reg and reg+1.
    if (v.Kind == TValueKind::Float32 && reg == 65535)
        throw EMapError(line, "a float32 needs two registers; 65535 is the last one");
    return v;
}

std::uint16_t Int16Word(double value)
{
    // The value is clamped, rounded and kept to 16 bits, so -1 becomes 0xFFFF.
    const long rounded = std::lround(std::clamp(value, -32768.0, 65535.0));
    return static_cast<std::uint16_t>(rounded & 0xFFFF);
}

// Wire byte k holds the number's byte named by letter k (A the most significant).
std::array<std::uint16_t, 2> FloatWords(float value, const std::string& order)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    std::uint8_t wire[4];
    // For example, 1.0f has bits 0x3F800000 (A=3F, B=80, C=00, D=00); ABCD gives the words
    // {0x3F80, 0x0000} and CDAB gives {0x0000, 0x3F80}.
    for (int k = 0; k < 4; ++k)
        wire[k] = static_cast<std::uint8_t>(bits >> (8 * (3 - (order[k] - 'A'))));
    return {static_cast<std::uint16_t>(wire[0] << 8 | wire[1]),
            static_cast<std::uint16_t>(wire[2] << 8 | wire[3])};
}

float FloatFromWords(const std::array<std::uint16_t, 2>& words, const std::string& order)
{
    const std::uint8_t wire[4] = {static_cast<std::uint8_t>(words[0] >> 8),
                                  static_cast<std::uint8_t>(words[0] & 0xFF),
                                  static_cast<std::uint8_t>(words[1] >> 8),
                                  static_cast<std::uint8_t>(words[1] & 0xFF)};
    std::uint32_t bits = 0;
    // This puts each wire byte back at the position of its letter, undoing FloatWords.
    for (int k = 0; k < 4; ++k)
        bits |= std::uint32_t(wire[k]) << (8 * (3 - (order[k] - 'A')));
    return std::bit_cast<float>(bits);
}

}  // namespace

std::array<std::uint16_t, 2> TMappedValue::WordsAt(double seconds) const
{
    // Once written, the value returns the stored words unchanged and ignores time.
    if (Written)
        return Words;
    double value = Mean;
    if (PeriodS > 0)
        value += Amplitude * std::sin(2 * std::numbers::pi * seconds / PeriodS);
    if (Kind == TValueKind::Int16)
        return {Int16Word(value), 0};
    return FloatWords(static_cast<float>(value), Order);
}

double TMappedValue::WrittenValue() const
{
    // The raw word is returned unsigned, so a written -1 reads as 65535.
    if (Kind == TValueKind::Int16)
        return Words[0];
    return FloatFromWords(Words, Order);
}

TDeviceMap TDeviceMap::Parse(std::istream& in)
{
    TDeviceMap map;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        // '#' starts a comment that runs to the end of the line; lines left blank are skipped but
        // still counted.
        text = JoinParentheses(text.substr(0, text.find('#')));
        std::istringstream words(text);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        if (!fields.empty())
            map.Add(ParseLine(fields, line));
    }
    return map;
}

void TDeviceMap::Add(TMappedValue value)
{
    // Every register is checked before the index is touched, so a refused value leaves the map
    // unchanged; the error names both lines.
    for (int r = value.Register; r < value.Register + value.Width(); ++r) {
        auto it = ByRegister.find({value.Slave, r});
        if (it != ByRegister.end())
            throw EMapError(value.Line, "register " + std::to_string(r) + " of slave "
                                            + std::to_string(value.Slave)
                                            + " is already mapped on line "
                                            + std::to_string(Items[it->second].Line));
    }
    for (int r = value.Register; r < value.Register + value.Width(); ++r)
        ByRegister[{value.Slave, r}] = Items.size();
    Items.push_back(std::move(value));
}

TMappedValue* TDeviceMap::Find(int slave, int reg)
{
    auto it = ByRegister.find({slave, reg});
    // The pointer points into Items and can be invalidated by a later Add.
    return it == ByRegister.end() ? nullptr : &Items[it->second];
}

bool TDeviceMap::HasSlave(int slave) const
{
    // The index is ordered by (slave, register), so the lower bound at register 0 is the slave's
    // first entry if the slave has any.
    auto it = ByRegister.lower_bound({slave, 0});
    return it != ByRegister.end() && it->first.first == slave;
}

bool TDeviceMap::Covers(int slave, int start, int count) const
{
    // Every register in [start, start + count) must be mapped; a count of 0 returns true.
    for (int r = start; r < start + count; ++r)
        if (!ByRegister.contains({slave, r}))
            return false;
    return true;
}

std::vector<int> TDeviceMap::Slaves() const
{
    // The set removes duplicates, so the slaves come back once each in ascending order.
    std::set<int> slaves;
    for (const auto& v : Items)
        slaves.insert(v.Slave);
    return {slaves.begin(), slaves.end()};
}
