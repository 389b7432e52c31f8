/*
 * Checks the single 'metrics' 'endpoint' line CheckMetrics adds, for a home with no vireya.INI,
 * one without the key, and MetricsListen on a free and on a taken port. An absent or empty key
 * reads as not configured, a port that can be listened on reports the URL served, and a taken one
 * is a warning.
 */
#include "shell/MetricsCheck.h"

#include "TakenPort.h"
#include "TempFolder.h"
#include "UnusedPort.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

namespace {

// The metrics section of the report for each way the key may stand.
TEST(MetricsCheck, SaysWhetherAndWhereTheEndpointListens)
{
    // taken keeps its port occupied while the loop runs, so the 'taken port' case cannot listen on
    // it.
    const TTakenPort taken;
    const int free = UnusedTcpPort();
    const struct {
        const char* Name;
        std::string Ini;  // none written when empty
        TCheckStatus Status;
        std::string Text;
    } cases[] = {
        {"no file", "", TCheckStatus::Ok, "not configured: [Metrics] MetricsListen is empty"},
        {"no key", "[main]\nAutoStart=1\n", TCheckStatus::Ok, "not configured: [Metrics] MetricsListen is empty"},
        {"free port", "[Metrics]\nMetricsListen=127.0.0.1:" + std::to_string(free) + "\n", TCheckStatus::Ok,
         "serves http://127.0.0.1:" + std::to_string(free) + "/metrics"},
        {"taken port", "[Metrics]\nMetricsListen=127.0.0.1:" + std::to_string(taken.Port) + "\n",
         TCheckStatus::Warning, "127.0.0.1:" + std::to_string(taken.Port) + " cannot be listened on"},
    };
    for (const auto& c : cases) {
        // Each case gets its own temporary home, so a file from one case never reaches the next.
        TTempFolder home("vireya_metrics_check");
        platform::SetHomeDir(home.Path());
        if (!c.Ini.empty())
            WriteFileText(home.Path() / "vireya.INI", c.Ini);
        TCheckReport report(home.Path().string());
        CheckMetrics(report);
        ASSERT_EQ(report.Lines().size(), 1u) << c.Name;
        const TCheckLine& line = report.Lines()[0];
        EXPECT_EQ(line.Section, "metrics") << c.Name;
        EXPECT_EQ(line.Subject, "endpoint") << c.Name;
        EXPECT_EQ(line.Status, c.Status) << c.Name;
        // Only the start of the text is fixed; anything after the expected prefix may vary.
        EXPECT_EQ(line.Text.rfind(c.Text, 0), 0u) << c.Name << ": " << line.Text;
    }
}

}  // namespace
