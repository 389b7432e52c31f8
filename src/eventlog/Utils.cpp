/*
 * Formats and parses numbers for texts and the operator, and counts running processes by
 * executable. FloatToGeneral rounds to 15 significant digits through TDecimal, and GeneralForm
 * then picks fixed or exponent notation. FloatToText and FormatDecimals put in the locale's
 * separator, which TextToFloat turns back into a point before parsing.
 */
#include "eventlog/Utils.h"

#include "platform/ProcessList.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <clocale>
#include <filesystem>

namespace {

std::string Upper(std::string s)
{
    // Goes through unsigned char, since toupper of a negative char is undefined.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string FileNameUpper(const std::string& path)
{
    return Upper(std::filesystem::path(path).filename().string());
}

// Strips trailing zeros of a mantissa ("1.2500" -> "1.25", "3.000" -> "3").
std::string TrimMantissa(std::string m)
{
    if (m.find('.') == std::string::npos)
        return m;
    while (!m.empty() && m.back() == '0')
        m.pop_back();
    if (!m.empty() && m.back() == '.')
        m.pop_back();
    return m;
}

// The value rounded to 15 significant digits: its digits without trailing
// zeros and the decimal exponent of the first one. to_chars ignores the locale.
struct TDecimal {
    bool Negative = false;
    char Digits[16] = {};
    int Count = 0;
    int Exponent = 0;
};

TDecimal ToDecimal(double x)
{
    char buf[32];
    // Precision 14 in scientific form gives 15 significant digits: 1234.5 gives
    // "1.23450000000000e+03", which trims to digits "12345" with exponent 3.
    const char* end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14).ptr;
    TDecimal d;
    const char* p = buf;
    if (*p == '-') {
        d.Negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            d.Digits[d.Count++] = *p;
    while (d.Count > 1 && d.Digits[d.Count - 1] == '0')
        --d.Count;
    // Skips the exponent's '+', which the integer from_chars does not accept.
    std::from_chars(p + 1 + (p[1] == '+'), end, d.Exponent);
    return d;
}

// Fixed notation from 0.00001 up to 15 integer digits, judged on the rounded
// value, as the general format does; exponent notation otherwise.
std::string GeneralForm(const TDecimal& d)
{
    char out[48];
    char* o = out;
    if (d.Negative)
        *o++ = '-';
    // Example: 1e15 (exponent 15) becomes "1E15", and 1.5e-6 becomes "1.5E-6".
    if (d.Exponent < -5 || d.Exponent >= 15) {
        *o++ = d.Digits[0];
        if (d.Count > 1) {
            *o++ = '.';
            o = std::copy(d.Digits + 1, d.Digits + d.Count, o);
        }
        *o++ = 'E';
        o = std::to_chars(o, out + sizeof out, d.Exponent).ptr;
    } else if (d.Exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        // 0.00001234 has exponent -5, so four zeros follow "0.", giving "0.00001234".
        o = std::fill_n(o, -d.Exponent - 1, '0');
        o = std::copy(d.Digits, d.Digits + d.Count, o);
    } else {
        const int intDigits = d.Exponent + 1;
        // Digits beyond Count are zeros: 1.2e5 has digits "12" and exponent 5, giving "120000".
        for (int i = 0; i < intDigits; ++i)
            *o++ = i < d.Count ? d.Digits[i] : '0';
        if (d.Count > intDigits) {
            *o++ = '.';
            o = std::copy(d.Digits + intDigits, d.Digits + d.Count, o);
        }
    }
    return std::string(out, o);
}

}  // namespace

std::string FloatToGeneral(double x)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x > 0 ? "INF" : "-INF";
    if (x == 0)
        return "0";
    return GeneralForm(ToDecimal(x));
}

int CountProcesses(const std::string& path)
{
    auto executables = platform::RunningExecutables();
    if (!executables)
        return 0;
    const std::string name = FileNameUpper(path);
    const std::string pathUpper = Upper(path);
    int count = 0;
    for (const auto& exe : *executables) {
        // Matches either the whole path or just the file name, both upper-cased.
        if (Upper(exe) == pathUpper || FileNameUpper(exe) == name)
            ++count;
    }
    return count;
}

char LocaleDecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    // Falls back to '.' when the locale gives no separator.
    return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

bool TextToFloat(const std::string& text, double& value)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const auto end = text.find_last_not_of(" \t") + 1;
    std::string number = text.substr(begin, end - begin);
    const char separator = LocaleDecimalSeparator();
    // With another separator, a point makes the text invalid; otherwise "3,5" becomes "3.5".
    if (separator != '.') {
        if (number.find('.') != std::string::npos)
            return false;
        std::replace(number.begin(), number.end(), separator, '.');
    }
    const char* first = number.data();
    // Floating-point from_chars takes no leading '+'.
    if (*first == '+')
        ++first;
    double parsed = 0;
    auto [ptr, ec] = std::from_chars(first, number.data() + number.size(), parsed);
    // The whole trimmed text must parse, and infinities or NaN are refused; on false, value is
    // left unchanged.
    if (ec != std::errc{} || ptr != number.data() + number.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FloatToText(double x)
{
    std::string text = FloatToGeneral(x);
    std::replace(text.begin(), text.end(), '.', LocaleDecimalSeparator());
    return text;
}

std::string FormatDecimals(double x, int maxDecimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", maxDecimals, x);
    std::string text = buf;
    // %f follows the C locale's separator, so it becomes a point before trimming.
    std::replace(text.begin(), text.end(), ',', '.');
    text = TrimMantissa(text);
    // -0.001 with 2 decimals gives "-0.00", which trims to "-0" and is shown as "0".
    if (text == "-0")
        text = "0";
    std::replace(text.begin(), text.end(), '.', LocaleDecimalSeparator());
    return text;
}
