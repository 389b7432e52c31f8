#pragma once
#include "eventlog/DateTime.h"
#include "eventlog/LogDay.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// The day of a daily log file's name "yyyy_mm_dd.log" (a real date); none
// for any other name.
std::optional<TDateTime> DailyLogDay(const std::string& fileName);

// The daily log files in `dir` dated more than `keepDays` days before
// `today`, oldest first; none when keepDays is 0 or below (keep all). Files of
// other names are never among them.
std::vector<std::filesystem::path> OldDailyLogs(const std::filesystem::path& dir, TDateTime today,
                                                int keepDays);

// Removes OldDailyLogs; returns how many went.
int RemoveOldDailyLogs(const std::filesystem::path& dir, TDateTime today, int keepDays);

// Keeps the LOG folder from growing without end: at the first tick and at
// each change of the log's day after it (TLogDay), the daily files older than the
// configured number of days are removed and one event names how many.
class TLogRetention {
public:
    // `keepDays` is asked at each run, so the configuration in force counts.
    explicit TLogRetention(std::function<int()> keepDays);

    void Tick(TDateTime now);

private:
    std::function<int()> KeepDays;
    TLogDay Day;
};
