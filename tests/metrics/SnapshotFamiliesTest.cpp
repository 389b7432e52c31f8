/*
 * Checks the Prometheus text that SnapshotFamilies builds from a metrics frame, the naming rules
 * of its families, the hand-over between scrape and tick in TSnapshotHolder, and the bucket counts
 * of TCycleTimes. Builder functions fill a service snapshot. Each table case serializes one frame
 * with the prometheus-cpp text serializer, splits the text into lines, and requires exact lines to
 * be present and line prefixes to be absent. Times are TDateTime day numbers, so an age is its day
 * fraction times 86400 s.
 */
#include "metrics/SnapshotFamilies.h"
#include "metrics/SnapshotHolder.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include "WaitUntil.h"

#include <cmath>
#include <future>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Whole-day fractions keep the ages exact: a quarter day is 21600 s.
constexpr TDateTime Today = 46000.0;

std::vector<std::string> Exposition(const TMetricsFrame& frame)
{
    // The text is serialized whole and then split on newlines, so each check matches one complete
    // exposition line.
    const std::string text = prometheus::TextSerializer().Serialize(SnapshotFamilies(frame));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind from position 0 returns 0 only when the line starts with the prefix.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TMetricsFrame Running()
{
    TMetricsFrame f;
    f.Published = true;
    TServiceSnapshot& s = f.Snapshot;
    s.Now = Today;
    s.State = TServiceState::Running;
    s.ControlRunFlag = true;
    s.CycleCount = 42;
    // A quarter day before Now gives a stored-state age of 21600 s.
    s.LastStateStored = Today - 0.25;
    s.jumo_cycle_count = 40;
    s.itm22_cycle_count = 39;
    s.trm202_cycle_count = 41;
    // The devices go in the order jumo, itm22, trm202. This gives ages of 43200 s and 21600 s,
    // while the 0 for trm202 produces no age line at all, as that case's Absent entry requires.
    s.LastPollTime = {Today - 0.5, Today - 0.25, 0};
    s.PollErrors = {0, 3, 41};
    // Fields in order are exchanges, failed exchanges, CRC failures, timeouts and open. Lines[0]
    // appears with the label line="1".
    s.Lines[0] = {120, 5, 2, 3, true};
    s.Lines[1] = {0, 0, 0, 0, false};
    // A NaN value marked invalid yields valid 0, and the case asserts no value line for it.
    s.Readings = {{"PLS", 1.25, true}, {"T1", std::nan(""), false}};
    // Only minute is given, yet journal still appears with 0 rows. 90 is the oldest row's age in
    // seconds.
    s.SpoolKinds = {{"minute", 3, 90}};
    s.WorkConnected = false;
    s.Outages = 2;
    s.ServerInUse = "db2";
    s.ServerChanges = 1;
    s.Setpoint = 1.5;
    s.SetpointConfirmed = false;
    s.SetpointUnreached = true;
    s.SetpointConfirmedWrites = 7;
    // The order is error, warning, notice, info, matching the expected level lines.
    s.EventsByLevel = {1, 2, 3, 4};
    return f;
}

TMetricsFrame Idle()
{
    TMetricsFrame f;
    f.Published = true;
    f.Snapshot.Now = Today;
    f.Snapshot.State = TServiceState::Ready;
    // A stored time equal to Now gives an age of 0.
    f.Snapshot.LastStateStored = Today;
    f.Snapshot.WorkConnected = true;
    return f;
}

TMetricsFrame WithCycles()
{
    TMetricsFrame f = Idle();
    TCycleTimes cycles;
    // Periods of 0.75, 0.75 and 2.5 s put 0 in the 0.5 bucket, 2 in the 0.9 and 1.5 buckets, and 3
    // from the 3 bucket up, with a sum of 4.
    for (double period : {0.75, 0.75, 2.5})
        cycles.Observe(period);
    for (std::size_t i = 0; i < TCycleTimes::Bounds.size(); ++i)
        f.Snapshot.CyclesAtMost[i] = cycles.AtMost(i);
    f.Snapshot.CycleCountAll = cycles.Count();
    f.Snapshot.CycleSeconds = cycles.Sum();
    return f;
}

struct TCase {
    const char* Name;
    std::function<TMetricsFrame()> Frame;
    std::vector<std::string> Present;
    // Beginnings of lines that must not be there.
    std::vector<std::string> Absent;
};

const TCase Cases[] = {
    {"BeforeTheFirstSnapshotOnlyTheVersion",
     [] { return TMetricsFrame{}; },
     {"# TYPE vireya_build_info gauge", "vireya_build_info{version=\"" VIREYA_VERSION "\"} 1"},
     {"vireya_service_state", "vireya_stored_state_age_seconds", "vireya_spool_rows"}},
    {"ServiceStateAndStorage",
     Running,
     {"vireya_service_state{state=\"running\"} 1", "vireya_service_state{state=\"ready\"} 0",
      "vireya_acquisition_running 1", "# TYPE vireya_acquisition_cycles_total counter",
      "vireya_acquisition_cycles_total 42", "vireya_stored_state_age_seconds 21600"},
     {"vireya_service_state{state=\"running\"} 0"}},
    {"LinesAndDevices",
     Running,
     {"vireya_line_open{line=\"1\"} 1", "vireya_line_open{line=\"2\"} 0",
      "vireya_line_exchanges_total{line=\"1\"} 120", "vireya_line_failed_exchanges_total{line=\"1\"} 5",
      "vireya_line_crc_failures_total{line=\"1\"} 2", "vireya_line_timeouts_total{line=\"1\"} 3",
      "vireya_device_polls_total{device=\"trm202\"} 41", "vireya_device_poll_failures_total{device=\"itm22\"} 3",
      "vireya_device_last_poll_age_seconds{device=\"jumo\"} 43200",
      "vireya_device_last_poll_age_seconds{device=\"itm22\"} 21600"},
     {"vireya_device_last_poll_age_seconds{device=\"trm202\"}"}},
    {"SignalsWithTheirValidity",
     Running,
     {"vireya_signal_value{signal=\"PLS\"} 1.25", "vireya_signal_valid{signal=\"PLS\"} 1",
      "vireya_signal_valid{signal=\"T1\"} 0"},
     {}},
    {"SpoolByKindAndItsOldestRow",
     Running,
     {"vireya_spool_rows{kind=\"minute\"} 3", "vireya_spool_rows{kind=\"journal\"} 0",
      "vireya_spool_oldest_row_age_seconds 90"},
     {}},
    {"EmptySpool",
     Idle,
     {"vireya_spool_rows{kind=\"minute\"} 0", "vireya_spool_oldest_row_age_seconds 0",
      "vireya_stored_state_age_seconds 0", "vireya_database_connected 1"},
     {"vireya_database_server_info{"}},
    {"DatabaseConnectionAndServer",
     Running,
     {"vireya_database_connected 0", "vireya_database_outages_total 2",
      "vireya_database_server_info{server=\"db2\"} 1", "vireya_database_server_changes_total 1"},
     {}},
    {"SetpointAndItsWrites",
     Running,
     {"vireya_setpoint_density 1.5", "vireya_setpoint_confirmed 0", "vireya_setpoint_unreached 1",
      "vireya_setpoint_confirmed_writes_total 7"},
     {}},
    {"EventLogLinesByLevel",
     Running,
     {"vireya_event_log_lines_total{level=\"error\"} 1", "vireya_event_log_lines_total{level=\"warning\"} 2",
      "vireya_event_log_lines_total{level=\"notice\"} 3", "vireya_event_log_lines_total{level=\"info\"} 4"},
     {}},
    {"CyclePeriodHistogram",
     WithCycles,
     {"# TYPE vireya_acquisition_cycle_period_seconds histogram",
      "vireya_acquisition_cycle_period_seconds_count 3", "vireya_acquisition_cycle_period_seconds_sum 4",
      "vireya_acquisition_cycle_period_seconds_bucket{le=\"0.5\"} 0",
      "vireya_acquisition_cycle_period_seconds_bucket{le=\"0.9\"} 2",
      "vireya_acquisition_cycle_period_seconds_bucket{le=\"1.5\"} 2",
      "vireya_acquisition_cycle_period_seconds_bucket{le=\"3\"} 3",
      "vireya_acquisition_cycle_period_seconds_bucket{le=\"+Inf\"} 3"},
     {}},
};

class SnapshotExposition : public testing::TestWithParam<TCase> {};

TEST_P(SnapshotExposition, HoldsTheLinesOfTheSnapshot)
{
    const std::vector<std::string> lines = Exposition(GetParam().Frame());
    for (const std::string& line : GetParam().Present)
        EXPECT_TRUE(Has(lines, line)) << "missing: " << line;
    for (const std::string& prefix : GetParam().Absent)
        EXPECT_FALSE(HasPrefix(lines, prefix)) << "unexpected: " << prefix;
}

// Each case's Name becomes its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotExposition, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& c) { return std::string(c.param.Name); });

// Every metric has a help text and a type, and counters end in _total.
TEST(SnapshotExpositionNames, FollowPrometheusNaming)
{
    for (const auto& family : SnapshotFamilies(Running())) {
        EXPECT_EQ(family.name.rfind("vireya_", 0), 0u) << family.name;
        EXPECT_FALSE(family.help.empty()) << family.name;
        // A family is a counter exactly when its name ends in _total. The size guard keeps a bare
        // suffix from counting.
        const bool total = family.name.size() > 6 && family.name.ends_with("_total");
        EXPECT_EQ(family.type == prometheus::MetricType::Counter, total) << family.name;
    }
}

// A scrape waits for the snapshot the next tick publishes; the tick
// publishes only when a scrape waits.
TEST(SnapshotHolder, PublishesForTheScrapeThatAsks)
{
    TSnapshotHolder holder;
    EXPECT_FALSE(holder.Wanted());
    // Fresh waits up to 60 s for a Publish, and Wanted turns true while the scrape is waiting.
    auto scrape = std::async(std::launch::async, [&] { return holder.Fresh(std::chrono::seconds(60)); });
    ASSERT_TRUE(WaitUntil([&] { return holder.Wanted(); }, 10000));
    TServiceSnapshot s;
    s.CycleCount = 7;
    // The publish happens only once Wanted is seen, so it reaches the waiting scrape, and Wanted
    // is cleared afterwards.
    holder.Publish(s);
    const auto frame = scrape.get();
    EXPECT_TRUE(frame->Published);
    EXPECT_EQ(frame->Snapshot.CycleCount, 7);
    EXPECT_FALSE(holder.Wanted());
}

// No tick in time: the scrape gets the latest snapshot, and the next tick
// still knows it was asked for.
TEST(SnapshotHolder, ScrapeWithoutATickGetsTheLatest)
{
    TSnapshotHolder holder;
    // A zero wait returns the latest frame at once, unpublished before any Publish, and leaves
    // Wanted set for the next tick.
    EXPECT_FALSE(holder.Fresh(std::chrono::milliseconds(0))->Published);
    EXPECT_TRUE(holder.Wanted());
    TServiceSnapshot s;
    s.CycleCount = 3;
    holder.Publish(s);
    // The published snapshot stays the latest, so a later zero-wait scrape gets CycleCount 3.
    EXPECT_EQ(holder.Fresh(std::chrono::milliseconds(0))->Snapshot.CycleCount, 3);
}

// Every cycle counts in its buckets, whatever the ticks see.
TEST(CycleTimes, CountsEachPeriodInItsBuckets)
{
    TCycleTimes cycles;
    // The sum is 0.98 + 0.98 + 1.05 + 12.0 = 15.01. The third bound holds both 0.98 s periods but
    // not 1.05 s. At 12 s the last period lies beyond every bound, so it counts only in Count and
    // Sum.
    for (double period : {0.98, 0.98, 1.05, 12.0})
        cycles.Observe(period);
    EXPECT_EQ(cycles.Count(), 4u);
    EXPECT_DOUBLE_EQ(cycles.Sum(), 15.01);
    const std::uint64_t atMost[] = {0, 0, 2, 3, 3, 3, 3};
    for (std::size_t i = 0; i < TCycleTimes::Bounds.size(); ++i)
        EXPECT_EQ(cycles.AtMost(i), atMost[i]) << TCycleTimes::Bounds[i];
}

}  // namespace
