#include "shell/MetricsCheck.h"

#include "config/Config.h"
#include "config/IniFile.h"
#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsListen.h"

#include <filesystem>

void CheckMetrics(TCheckReport& report)
{
    report.Begin("metrics");
    std::error_code error;
    const std::string address =
        std::filesystem::is_regular_file(IniFilePath(), error) ? ReadMetricsListen(TIniFile(IniFilePath())) : "";
    if (address.empty()) {
        report.Ok("endpoint", "not configured: [Metrics] MetricsListen is empty");
        return;
    }
    const std::string failure = ProbeMetricsListen(address);
    // A running service holds its own port: the service then runs on
    // without a second endpoint, so this is no failure of the plant.
    if (failure.empty())
        report.Ok("endpoint", "serves http://" + address + "/metrics");
    else
        report.Warning("endpoint", address + " cannot be listened on: the port is taken or the address is "
                                             "not this host's (" + failure + "); the service would run without /metrics");
}
