/*
 * Adds one report line for layout.db in the home folder. It is Ok when the file is absent and
 * Failed when it cannot be loaded. Otherwise the line gives the copy's origin, signal count, date
 * and age, with a status from Match's comparison against the configuration and the server's
 * layout.
 */
#include "shell/CopyCheck.h"

#include "db/LayoutCopy.h"
#include "platform/HomeDir.h"

#include <cmath>

namespace {

const char* const Subject = "layout copy";

std::string Age(TDateTime made, TDateTime now)
{
    // Multiplying the difference by 24*60 gives minutes, so TDateTime counts in days. Division
    // truncates: 90 minutes shows "90 min ago", 150 shows "2 h ago" and 3000 shows "2 days ago".
    const long long minutes = std::llround((now - made) * 24 * 60);
    if (minutes < 120)
        return std::to_string(minutes) + " min ago";
    if (minutes < 48 * 60)
        return std::to_string(minutes / 60) + " h ago";
    return std::to_string(minutes / (24 * 60)) + " days ago";
}

// Where the copy stands against the configuration and the server.
std::string Match(const TLayoutCopyContent& copy, const TConfig& config, const TSignalLayout* server,
                  TCheckStatus& status)
{
    // Server and database must both equal the configuration's before the layouts are compared at
    // all.
    if (copy.Server != config.Comp || copy.Database != config.Database) {
        status = TCheckStatus::Warning;
        return "made for another server or database: a start while the server is away waits for it";
    }
    // A layout with TooMany set is not compared, the same as an unread one.
    if (!server || server->TooMany) {
        status = TCheckStatus::Warning;
        return "not compared: the server's layout could not be read";
    }
    // Copying the whole copy and replacing only Signals makes SameLayout differ only where the
    // signals do.
    TLayoutCopyContent onServer = copy;
    onServer.Signals = server->Records;
    if (onServer.SameLayout(copy))
        return "matches the server";
    status = TCheckStatus::Warning;
    return "differs from the server: the next load replaces it";
}

}  // namespace

void CheckLayoutCopy(TCheckReport& report, const TConfig& config, const TSignalLayout* server, TDateTime now)
{
    const std::filesystem::path file = platform::HomeDir() / "layout.db";
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // A plant not yet loaded once: nothing is wrong, the first load makes it.
        report.Ok(Subject, "no copy yet: a start while the server is away waits for it");
        return;
    }
    TLayoutCopy reader(file, true);
    const auto copy = reader.Load();
    if (!copy) {
        report.Failed(Subject, file.string() + " cannot be read" +
                                   (reader.Failure().empty() ? std::string() : ": " + reader.Failure()));
        return;
    }
    // Match only ever lowers this to Warning; otherwise it stays Ok.
    TCheckStatus status = TCheckStatus::Ok;
    const std::string match = Match(*copy, config, server, status);
    report.Add(status, Subject,
               file.string() + ": " + std::to_string(copy->Signals.size()) + " signals from " + copy->Server + ", " +
                   copy->Database + ", made " + FormatDateTime("dd.mm.yyyy hh:nn", copy->Moment) + " (" +
                   Age(copy->Moment, now) + "); " + match);
}
