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
    std::string Digits;
    int Exponent = 0;
};

TDecimal ToDecimal(double x)
{
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    const std::string text(buf, result.ptr);
    TDecimal d;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        d.Negative = true;
        ++pos;
    }
    const std::size_t e = text.find('e');
    for (std::size_t i = pos; i < e; ++i)
        if (text[i] != '.')
            d.Digits += text[i];
    while (d.Digits.size() > 1 && d.Digits.back() == '0')
        d.Digits.pop_back();
    d.Exponent = std::atoi(text.c_str() + e + 1);
    return d;
}

std::string FixedForm(const TDecimal& d)
{
    std::string out;
    if (d.Exponent < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-d.Exponent - 1), '0') + d.Digits;
    } else {
        const std::size_t intDigits = static_cast<std::size_t>(d.Exponent) + 1;
        std::string digits = d.Digits;
        if (digits.size() < intDigits)
            digits.append(intDigits - digits.size(), '0');
        out = digits.substr(0, intDigits);
        if (digits.size() > intDigits)
            out += "." + digits.substr(intDigits);
    }
    return out;
}

std::string ExponentForm(const TDecimal& d)
{
    std::string out = d.Digits.substr(0, 1);
    if (d.Digits.size() > 1)
        out += "." + d.Digits.substr(1);
    return out + "E" + std::to_string(d.Exponent);
}

}  // namespace

std::string FloatToSqlStr(double x)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x > 0 ? "INF" : "-INF";
    if (x == 0)
        return "0";
    // Fixed notation from 0.00001 up to 15 integer digits, judged on the
    // rounded value, as the general format does.
    const TDecimal d = ToDecimal(x);
    const bool fixed = d.Exponent >= -5 && d.Exponent < 15;
    return (d.Negative ? "-" : "") + (fixed ? FixedForm(d) : ExponentForm(d));
}

std::string SqlQuote(const std::string& s)
{
    if (s.empty())
        return "NULL";
    std::string out;
    out.reserve(s.size() + 8);
    out += '\'';
    for (char c : s) {
        if (c == '\'' || c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '\'';
    return out;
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
        if (Upper(exe) == pathUpper || FileNameUpper(exe) == name)
            ++count;
    }
    return count;
}

char LocaleDecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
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
    if (separator != '.') {
        if (number.find('.') != std::string::npos)
            return false;
        std::replace(number.begin(), number.end(), separator, '.');
    }
    const char* first = number.data();
    if (*first == '+')
        ++first;
    double parsed = 0;
    auto [ptr, ec] = std::from_chars(first, number.data() + number.size(), parsed);
    if (ec != std::errc{} || ptr != number.data() + number.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FloatToText(double x)
{
    std::string text = FloatToSqlStr(x);
    std::replace(text.begin(), text.end(), '.', LocaleDecimalSeparator());
    return text;
}

std::string FormatDecimals(double x, int maxDecimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", maxDecimals, x);
    std::string text = buf;
    std::replace(text.begin(), text.end(), ',', '.');
    text = TrimMantissa(text);
    if (text == "-0")
        text = "0";
    std::replace(text.begin(), text.end(), '.', LocaleDecimalSeparator());
    return text;
}
