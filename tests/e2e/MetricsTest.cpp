#include "Plant.h"
#include "PrometheusServer.h"
#include "StillPlant.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

// The shipped rules with "nothing stored" waiting 5 s instead of 2 minutes,
// so that a test sees it fire; everything else as shipped.
std::filesystem::path QuickRules(const std::filesystem::path& folder)
{
    std::string rules = ReadFileText(SourcePath("packaging/prometheus/vireya-rules.yml"));
    const std::string wait = "for: 2m";
    const auto at = rules.find(wait);
    if (at == std::string::npos || rules.find(wait, at + 1) != std::string::npos)
        throw std::runtime_error("the rules no longer have one 2-minute wait");
    rules.replace(at, wait.size(), "for: 5s");
    const auto file = folder / "vireya-rules.yml";
    WriteFileText(file, rules);
    return file;
}

class MetricsPlant : public TPlant {
public:
    MetricsPlant(const std::string& line1, const std::string& line2) : TPlant(line1, line2)
    {
        Metrics["MetricsListen"] = "127.0.0.1:" + std::to_string(Port);
    }
    const int Port = UnusedTcpPort();
    const std::string Instance = "127.0.0.1:" + std::to_string(Port);
};

// Signals whose value Prometheus holds differently from the simulator's.
std::vector<std::string> Mismatches(const std::map<std::string, double>& got)
{
    std::vector<std::string> wrong;
    for (const auto& [signal, value] : StillState) {
        const auto found = got.find(signal);
        if (found == got.end() || std::fabs(found->second - value) > 1e-6)
            wrong.push_back(signal + (found == got.end() ? "=none" : "=" + std::to_string(found->second)));
    }
    return wrong;
}

class Metrics : public ::testing::Test {
protected:
    double Value(const std::string& expr, const MetricsPlant& plant) const
    {
        const auto values = Prometheus->Query(expr, "instance");
        const auto found = values.find(plant.Instance);
        return found == values.end() ? NAN : found->second;
    }
    bool Firing(const std::string& alert, const MetricsPlant& plant) const
    {
        return Prometheus->FiringAlerts().count(alert + " " + plant.Instance) > 0;
    }
    // With VIREYA_METRICS_PICTURE set to a folder, the run's series are
    // left there for scripts/metrics-picture.
    static bool Picture() { return std::getenv("VIREYA_METRICS_PICTURE") != nullptr; }
    void KeepSeries(int seconds) const;

    // Plant a is held still, so its values are known exactly; plant b runs
    // the demo's moving values.
    MetricsPlant A{StillLine1, StillLine2};
    MetricsPlant B{TPlant::DemoMap(1), TPlant::DemoMap(2)};
    TTempFolder Rules{"vireya_rules"};
    std::unique_ptr<TPrometheusServer> Prometheus;
};

void Metrics::KeepSeries(int seconds) const
{
    if (!Picture())
        return;
    const std::filesystem::path out(std::getenv("VIREYA_METRICS_PICTURE"));
    WriteFileText(out / "plants.txt", A.Instance + "\n" + B.Instance + "\n");
    WriteFileText(out / "age.json", Prometheus->QueryRange("vireya_stored_state_age_seconds", seconds, 1));
    WriteFileText(out / "spool.json", Prometheus->QueryRange("sum without(kind) (vireya_spool_rows)", seconds, 1));
    WriteFileText(out / "connected.json", Prometheus->QueryRange("vireya_database_connected", seconds, 1));
    WriteFileText(out / "alerts.json",
                  Prometheus->QueryRange("ALERTS{alertname=\"VireyaNothingStored\", alertstate=\"firing\"}",
                                         seconds, 1));
}

// A real Prometheus scrapes two running services every second. Both store
// their state; plant a's values are the simulator's. Plant a's database
// server stops: its spool fills and "nothing stored" fires for plant a alone,
// then clears once the server is back and the spool replayed.
TEST_F(Metrics, PrometheusWatchesTwoPlantsThroughAnOutage)
{
    B.Service.UseOwnCopy();
    A.Start();
    B.Start();
    Prometheus = std::make_unique<TPrometheusServer>(std::vector<int>{A.Port, B.Port}, QuickRules(Rules.Path()));
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Prometheus->Ready(); }, 60000));
    const auto age = "vireya_stored_state_age_seconds";
    ASSERT_TRUE(WaitUntil([&] { return Value(age, A) < 3 && Value(age, B) < 3; }, 90000))
        << "a: " << Value(age, A) << ", running " << A.Service.Running() << "\n" << A.Service.LogText()
        << "b: " << Value(age, B) << ", running " << B.Service.Running() << "\n" << B.Service.LogText();
    const auto values = [&] { return Prometheus->Query("vireya_signal_value{instance=\"" + A.Instance + "\"}", "signal"); };
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(values()).empty(); }, 30000))
        << ::testing::PrintToString(Mismatches(values()));
    EXPECT_EQ(Value("sum without(kind) (vireya_spool_rows)", A), 0);
    EXPECT_EQ(Value("vireya_acquisition_running", A), 1);

    A.Server.Stop();
    EXPECT_TRUE(WaitUntil([&] { return Value("sum without(kind) (vireya_spool_rows)", A) > 0; }, 30000))
        << A.Service.LogText();
    EXPECT_TRUE(WaitUntil([&] { return Value("vireya_database_connected", A) == 0; }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return Firing("VireyaNothingStored", A); }, 90000))
        << ::testing::PrintToString(Prometheus->FiringAlerts());
    EXPECT_FALSE(Firing("VireyaNothingStored", B));
    EXPECT_LT(Value(age, B), 3);
    // The picture shows a longer outage: minutes kept in the spool one by one.
    if (Picture()) {
        EXPECT_TRUE(WaitUntil([&] { return Value("sum without(kind) (vireya_spool_rows)", A) >= 3; }, 240000));
    }

    A.Server.Start();
    EXPECT_TRUE(WaitUntil([&] { return Value("sum without(kind) (vireya_spool_rows)", A) == 0; }, 90000))
        << A.Service.LogText();
    EXPECT_TRUE(WaitUntil([&] { return !Firing("VireyaNothingStored", A) && Value(age, A) < 3; }, 60000))
        << ::testing::PrintToString(Prometheus->FiringAlerts());
    EXPECT_EQ(Value("vireya_database_outages_total", A), 1);
    EXPECT_EQ(Value("vireya_database_outages_total", B), 0);
    // Ten seconds of the recovered plant, for the picture.
    EXPECT_TRUE(WaitUntil([&] { return Value("max_over_time(vireya_stored_state_age_seconds[10s])", A) < 3; }, 60000));
    KeepSeries(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now() - begun).count()));
    EXPECT_EQ(A.Service.Stop(SIGTERM, 10000).ExitCode, 0);
    EXPECT_EQ(B.Service.Stop(SIGTERM, 10000).ExitCode, 0);
}

}  // namespace
