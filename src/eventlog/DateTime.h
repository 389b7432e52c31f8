#pragma once
#include <cstdint>
#include <string>

// Date-times as days since 1899-12-30 in local time, the fraction being the
// time of day. Kept as a plain double because stored values and statements
// are built from this representation.
using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTime Now();
// A moment given in milliseconds since 1970-01-01 UTC, in local time.
TDateTime LocalDateTime(std::int64_t utcMs);
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

// Patterns use yyyy, yy, mmmm, mmm, mm, m, dd, d, hh, h, nn, n, ss, s, zzz;
// text in single or double quotes is copied; any other character as it is.
// Month names are Russian, as the operators read them.
std::string FormatDateTime(const std::string& pattern, TDateTime value);
