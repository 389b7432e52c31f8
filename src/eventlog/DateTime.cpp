/*
 * Converts between calendar dates and TDateTime (days from 1899-12-30, with the time of day as the
 * fraction) and formats such values by pattern. Encoding and decoding go through day counts since
 * 1970-01-01, shifted by epochOffsetDays. LocalDateTime turns UTC milliseconds into local time
 * using an offset cached per thread. FormatDateTime decodes the value once, then appends one field
 * for each run of pattern letters.
 */
#include "eventlog/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr double msPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr long epochOffsetDays = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, so the leap day falls at the end of
    // the counted year and no leap test is needed. Trace for 1970-01-01: y becomes 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d)
{
    // The inverse of DaysFromCivil. It splits the count into 400-year eras of 146097 days, then
    // into a year of the era and a March-based day of year, and finally raises the year for
    // January and February.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const char* const monthShort[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                    "июл", "авг", "сен", "окт", "ноя", "дек"};
const char* const monthLong[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                   "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

std::string Padded(int value, int width)
{
    char buf[16];
    // Pads with zeros to at least width digits; a wider value is not cut, so Padded(2024, 2) gives
    // "2024".
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

std::size_t RunLength(const std::string& s, std::size_t pos)
{
    std::size_t n = 1;
    // OR with 0x20 lowers ASCII letters, so "yyYY" is one run of four.
    while (pos + n < s.size() && (s[pos + n] | 0x20) == (s[pos] | 0x20))
        ++n;
    return n;
}

// Appends the field of one run of a pattern letter; returns false for a letter
// that is not a field.
bool AppendField(std::string& out, char letter, std::size_t run, const TDateTimeParts& p)
{
    switch (letter | 0x20) {
    // A run of one or two gives the last two digits (2024 -> "24"); any longer run gives the year
    // padded to four.
    case 'y': out += run <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4); return true;
    case 'm':
        // Month names are indexed by Month - 1, so Month must be 1 to 12, as DecodeDateTime
        // yields.
        if (run >= 4)
            out += monthLong[p.Month - 1];
        else if (run == 3)
            out += monthShort[p.Month - 1];
        else
            out += Padded(p.Month, static_cast<int>(run));
        return true;
    case 'd': out += Padded(p.Day, run >= 2 ? 2 : 1); return true;
    case 'h': out += Padded(p.Hour, run >= 2 ? 2 : 1); return true;
    case 'n': out += Padded(p.Minute, run >= 2 ? 2 : 1); return true;
    case 's': out += Padded(p.Second, run >= 2 ? 2 : 1); return true;
    case 'z': out += Padded(p.Millisecond, run >= 3 ? 3 : 1); return true;
    default: return false;
    }
}

}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& p)
{
    // Example: 1970-01-01 12:00:00.000 gives 0 + 25569 days plus 43200000 / 86400000, that is
    // 25569.5.
    double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + epochOffsetDays);
    double ms = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond;
    return days + ms / msPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    TDateTimeParts p;
    // A NaN or infinite value yields the default parts, 1899-12-30 00:00:00.
    if (!std::isfinite(value))
        return p;
    // Floor keeps the fraction non-negative before 1899-12-30: -0.25 becomes day -1 at 18:00, that
    // is 1899-12-29.
    double whole = std::floor(value);
    long ms = std::lround((value - whole) * msPerDay);
    long days = static_cast<long>(whole);
    // Rounding can reach a full day, as for 25569.9999999999; the carry turns it into 00:00 of the
    // next day instead of hour 24.
    if (ms >= 86400000L) {
        ms -= 86400000L;
        ++days;
    }
    CivilFromDays(days - epochOffsetDays, p.Year, p.Month, p.Day);
    p.Millisecond = static_cast<int>(ms % 1000);
    long secs = ms / 1000;
    p.Second = static_cast<int>(secs % 60);
    p.Minute = static_cast<int>(secs / 60 % 60);
    p.Hour = static_cast<int>(secs / 3600);
    return p;
}

namespace {

// The host's offset from UTC, looked up once per quarter hour of UTC time:
// every time zone changes its offset on a quarter-hour boundary, and the
// lookup costs more than the rest of Now(), which the bus threads call for
// every value they read.
long UtcOffsetSeconds(std::time_t t)
{
    constexpr std::time_t quarter = 900;
    // Cached per thread, so callers share no state and take no lock.
    thread_local std::time_t block = -1;
    thread_local long offset = 0;
    const std::time_t at = t >= 0 ? t / quarter : (t - quarter + 1) / quarter;
    if (at != block) {
        std::tm local{};
        localtime_r(&t, &local);
        offset = local.tm_gmtoff;
        block = at;
    }
    return offset;
}

}  // namespace

TDateTime LocalDateTime(std::int64_t utcMs)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    const std::int64_t localMs = utcMs + static_cast<std::int64_t>(UtcOffsetSeconds(seconds)) * 1000;
    const std::int64_t msDay = 86400000;
    // Floor division keeps the fraction in [0, 1). Example: utcMs 0 with an offset of 10800 s
    // gives localMs 10800000, days 0 and 25569.125.
    const std::int64_t days = localMs >= 0 ? localMs / msDay : (localMs - msDay + 1) / msDay;
    return static_cast<double>(days + epochOffsetDays) + static_cast<double>(localMs - days * msDay) / msPerDay;
}

TDateTime Now()
{
    using namespace std::chrono;
    return LocalDateTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string FormatDateTime(const std::string& pattern, TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        // Quoted text is copied without its quotes; an unclosed quote copies the rest, and i then
        // passes the end.
        if (c == '\'' || c == '"') {
            std::size_t end = pattern.find(c, i + 1);
            if (end == std::string::npos)
                end = pattern.size();
            out.append(pattern, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        std::size_t run = RunLength(pattern, i);
        // A non-field character is copied as its whole run; "dd.mm.yyyy" splits into dd, ., mm, .,
        // yyyy.
        if (!AppendField(out, c, run, p)) {
            out.append(pattern, i, run);
        }
        i += run;
    }
    return out;
}

