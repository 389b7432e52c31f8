/*
 * Converts text between UTF-8 and Windows-1251 one character at a time. Byte to code point is a
 * lookup that never fails. Code point to byte inverts it, searching the table for the upper half
 * and giving -1 where the code page lacks the character, which Utf8ToCp1251 turns into an
 * EConvertError. The UTF-8 decoder is strict, so a malformed sequence is reported with its byte
 * offset instead of being replaced.
 */
#include "config/Cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
constexpr std::array<char32_t, 64> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t CodePointOf(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // The letter block maps linearly: 0xC0 gives U+0410 and 0xFF gives U+044F.
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    return upperHalf[byte - 0x80];
}

int ByteOf(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(cp - 0x0410 + 0xC0);
    // The index of the match is the byte's offset from 0x80.
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        if (upperHalf[i] == cp)
            return static_cast<int>(0x80 + i);
    return -1;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    // Two- and three-byte forms suffice, because every value CodePointOf returns lies below
    // U+10000. U+0410 becomes D0 90, that is 0xC0 | 0x10 and 0x80 | 0x10.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

[[noreturn]] void BadUtf8(std::size_t at)
{
    throw EConvertError("invalid UTF-8 at byte " + std::to_string(at));
}

// Decodes the character at `pos` and moves past it; rejects overlong forms,
// surrogates and truncated sequences.
char32_t NextCodePoint(const std::string& s, std::size_t& pos)
{
    const std::size_t start = pos;
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up fails here,
        // reported at this byte's offset.
        BadUtf8(start);
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80)
            BadUtf8(start);
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
    }
    // Indexed by the count of continuation bytes. The overlong C0 80 decodes to 0, below 0x80, and
    // is refused; ED A0 80 gives a surrogate and F4 90 80 80 gives 0x110000, both refused as well.
    static constexpr char32_t shortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < shortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        BadUtf8(start);
    return cp;
}

}  // namespace

std::string Utf8ToCp1251(const std::string& utf8)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, pos);
        const int byte = ByteOf(cp);
        if (byte < 0) {
            char name[16];
            // U+4E2D yields "U+4E2D"; the 16 bytes also hold the longest form, "U+10FFFF".
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
            throw EConvertError(std::string("the character ") + name +
                                " has no Windows-1251 form");
        }
        out += static_cast<char>(byte);
    }
    return out;
}

std::string Cp1251ToUtf8(const std::string& bytes)
{
    std::string out;
    // The reservation is only a hint: Cyrillic letters take two bytes each, and three-byte
    // characters just let the string grow.
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}
