/*
 * Finds and removes daily log files older than a limit in days. DailyLogDay maps a name to a day
 * only for a real date. OldDailyLogs compares whole days against today. TLogRetention runs the
 * removal when the log's day changes and then logs the count.
 */
#include "eventlog/LogRetention.h"

#include "eventlog/Eventlog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace {

int Number(const std::string& text, std::size_t at, std::size_t length)
{
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool Digits(const std::string& text, std::size_t at, std::size_t length)
{
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + length),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

int WholeDay(TDateTime t)
{
    return static_cast<int>(std::floor(t));
}

}  // namespace

std::optional<TDateTime> DailyLogDay(const std::string& name)
{
    // Exactly 14 characters: four digits, '_', two digits, '_', two digits, then ".log".
    if (name.size() != 14 || name.compare(10, 4, ".log") != 0 || name[4] != '_' || name[7] != '_' ||
        !Digits(name, 0, 4) || !Digits(name, 5, 2) || !Digits(name, 8, 2))
        return std::nullopt;
    TDateTimeParts parts;
    parts.Year = Number(name, 0, 4);
    parts.Month = Number(name, 5, 2);
    parts.Day = Number(name, 8, 2);
    if (parts.Year < 1900 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1 || parts.Day > 31)
        return std::nullopt;
    const TDateTime day = EncodeDateTime(parts);
    // The round trip catches impossible days: 2024_02_30 encodes as 2024-03-01, which decodes to
    // another month.
    const TDateTimeParts back = DecodeDateTime(day);
    if (back.Year != parts.Year || back.Month != parts.Month || back.Day != parts.Day)
        return std::nullopt;  // 2024_02_30 and the like
    return day;
}

std::vector<std::filesystem::path> OldDailyLogs(const std::filesystem::path& dir, TDateTime today,
                                                int keepDays)
{
    std::vector<std::filesystem::path> old;
    if (keepDays <= 0)
        return old;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const auto day = DailyLogDay(entry.path().filename().string());
        // A file is kept unless it is more than keepDays whole days older: with today 45010.6 and
        // keepDays 7, day 45003 stays and day 45002 goes.
        if (day && entry.is_regular_file(error) && WholeDay(today) - WholeDay(*day) > keepDays)
            old.push_back(entry.path());
    }
    // yyyy_mm_dd names sort by date, so text order puts the oldest first.
    std::sort(old.begin(), old.end());
    return old;
}

int RemoveOldDailyLogs(const std::filesystem::path& dir, TDateTime today, int keepDays)
{
    int removed = 0;
    for (const auto& file : OldDailyLogs(dir, today, keepDays)) {
        std::error_code error;
        // A file that cannot be removed is skipped and not counted.
        removed += std::filesystem::remove(file, error) ? 1 : 0;
    }
    return removed;
}

TLogRetention::TLogRetention(std::function<int()> keepDays)
    : KeepDays(std::move(keepDays))
{
}

void TLogRetention::Tick(TDateTime now)
{
    // Changes is also true at the first call, so the cleanup runs at startup too.
    if (!Day.Changes(now))
        return;
    const int keepDays = KeepDays();
    if (keepDays <= 0)
        return;
    const int removed = RemoveOldDailyLogs(LogFolder(), now, keepDays);
    AddEvent(TEventLevel::Info, "Удалено старых файлов журнала: " + std::to_string(removed) + " (хранятся " +
                 std::to_string(keepDays) + " суток).");
}
