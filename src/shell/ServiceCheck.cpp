/*
 * Runs every check in a fixed order into one report. The configuration check fills `config`. The
 * database is tried only when the stored password decodes, and its layout feeds the layout-copy
 * and line checks. The host and metrics checks always run.
 */
#include "shell/ServiceCheck.h"

#include "platform/HomeDir.h"
#include "shell/CheckReport.h"
#include "shell/ConfigCheck.h"
#include "shell/CopyCheck.h"
#include "shell/DatabaseCheck.h"
#include "shell/HostCheck.h"
#include "shell/LineCheck.h"
#include "shell/MetricsCheck.h"

#include <optional>
#include <ostream>

int RunServiceCheck(bool json, std::ostream& out)
{
    TCheckReport report(platform::HomeDir().string());
    TConfig config;
    const bool passwordReadable = CheckConfiguration(report, config);
    std::optional<TSignalLayout> layout;
    if (passwordReadable) {
        layout = CheckDatabase(report, config);
    } else {
        report.Begin("database");
        report.Failed("server", "not tried: the stored password cannot be decoded");
    }
    // A null layout tells the later checks that the database gave none.
    CheckLayoutCopy(report, config, layout ? &*layout : nullptr);
    CheckLines(report, config, layout ? &*layout : nullptr);
    CheckHost(report, config);
    CheckMetrics(report);
    out << (json ? ReportJson(report) : ReportText(report));
    out.flush();
    return report.Passed() ? 0 : 1;
}
