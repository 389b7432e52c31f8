/*
 * Adds three host checks to the shared report under a "host" section, in the order CheckHost calls
 * them: the LOG folder, the free space where the log goes, and the spool of unsent rows. Each
 * check only reads, and each reports either Ok, Warning or Failed with a sentence saying why.
 */
#include "shell/HostCheck.h"

#include "eventlog/Eventlog.h"
#include "eventlog/LogRetention.h"
#include "platform/HomeDir.h"
#include "shell/SpoolProbe.h"

#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double MB = 1e6;
// A signal that fails every pass writes about 6 MB of log a day: below these
// the disk fills within days.
constexpr double FailBelow = 100 * MB;
// With 500 MB free the check warns; with 50 MB free it fails.
constexpr double WarnBelow = 1000 * MB;

// Decimal units are used: 1.5e9 bytes prints "1.5 GB", and 999e6 bytes prints "999.0 MB".
std::string Size(double bytes)
{
    char text[32];
    if (bytes >= 1000 * MB)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / (1000 * MB));
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / MB);
    return text;
}

bool Writable(const fs::path& dir)
{
    // Creating files in a directory needs both write and search access.
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

void CheckLogFolder(TCheckReport& report, const TConfig& config)
{
    const fs::path log = LogFolder();
    std::error_code error;
    // The error_code overloads keep an unreadable folder from throwing.
    if (!fs::is_directory(log, error)) {
        // With no folder yet, whether it can be made is judged by the home folder's write access.
        if (Writable(platform::HomeDir()))
            report.Ok("LOG folder", log.string() + " absent: the service makes it with its first line");
        else
            report.Failed("LOG folder", log.string() + " absent, and the home folder is not writable: no log");
        return;
    }
    int files = 0;
    double bytes = 0;
    for (const auto& entry : fs::directory_iterator(log, error))
        if (DailyLogDay(entry.path().filename().string()) && entry.is_regular_file(error)) {
            ++files;
            bytes += static_cast<double>(entry.file_size(error));
        }
    // The old files are only counted here; the report says they are removed at the next start.
    const auto old = OldDailyLogs(log, Now(), config.LogKeepDays);
    std::string text = log.string() + ": " + std::to_string(files) + " daily files, " + Size(bytes);
    if (!old.empty())
        text += "; " + std::to_string(old.size()) + " older than " + std::to_string(config.LogKeepDays) +
                " days go at the next start";
    if (Writable(log))
        report.Ok("LOG folder", text + "; writable");
    else
        report.Failed("LOG folder", text + "; not writable: every line is lost");
}

void CheckDiskSpace(TCheckReport& report)
{
    std::error_code error;
    // When the LOG folder is absent, the home folder's file system is measured instead.
    const fs::path where = fs::is_directory(LogFolder(), error) ? LogFolder() : platform::HomeDir();
    struct statvfs fsStat {};
    if (statvfs(where.c_str(), &fsStat) != 0) {
        report.Warning("disk space", "cannot be read at " + where.string());
        return;
    }
    // f_bavail is the block count free to an unprivileged account, multiplied by the fragment
    // size.
    const double free = static_cast<double>(fsStat.f_bavail) * static_cast<double>(fsStat.f_frsize);
    const double total = static_cast<double>(fsStat.f_blocks) * static_cast<double>(fsStat.f_frsize);
    const std::string text = Size(free) + " free of " + Size(total) + " at " + where.string();
    if (free < FailBelow)
        report.Failed("disk space", text + ": the log fills it within days");
    else if (free < WarnBelow)
        report.Warning("disk space", text + ": little room for the log");
    else
        report.Ok("disk space", text);
}

void CheckSpool(TCheckReport& report)
{
    const fs::path file = platform::HomeDir() / "spool.db";
    const TSpoolState spool = ProbeSpool(file);
    // A missing spool file is a normal state, not a warning.
    if (!spool.Exists) {
        report.Ok("spool", "no spool");
        return;
    }
    if (!spool.Error.empty()) {
        report.Failed("spool", file.string() + " cannot be read: " + spool.Error);
        return;
    }
    if (spool.Depth == 0) {
        report.Ok("spool", file.string() + ": empty, nothing waits to be sent");
        return;
    }
    std::string kinds;
    // The ByKind map yields kinds in sorted order, for example "journal 3, minute 12".
    for (const auto& [kind, count] : spool.ByKind)
        kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    report.Warning("spool", file.string() + ": " + std::to_string(spool.Depth) + " rows wait to be sent (" +
                                kinds + "), the oldest of " + spool.OldestMoment + " (" + spool.OldestKind + ")");
}

}  // namespace

void CheckHost(TCheckReport& report, const TConfig& config)
{
    report.Begin("host");
    CheckLogFolder(report, config);
    CheckDiskSpace(report);
    CheckSpool(report);
}
