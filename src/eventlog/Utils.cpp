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

std::string ExponentForm(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14E", x);
    std::string text = buf;
    std::replace(text.begin(), text.end(), ',', '.');
    auto e = text.find('E');
    std::string mantissa = TrimMantissa(text.substr(0, e));
    int exponent = std::atoi(text.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exponent);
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
    // Round to 15 significant digits first, then choose the notation from the
    // rounded value, as the general format does.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14E", x);
    double rounded = std::strtod(buf, nullptr);
    double magnitude = std::fabs(rounded);
    if (magnitude < 0.00001 || magnitude >= 1e15)
        return ExponentForm(rounded);
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    int decimals = std::max(0, 14 - exponent);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
    std::string text = buf;
    // A locale with a decimal comma must not leak into a statement.
    std::replace(text.begin(), text.end(), ',', '.');
    return TrimMantissa(text);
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
