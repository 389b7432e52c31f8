/*
 * Turns one metrics frame into Prometheus families. A build family is always present; once a
 * snapshot is published, one helper per area adds its families. Each helper builds local families,
 * fills their samples with Add and moves them onto the list with Put. The cycle histogram is built
 * directly from the snapshot's cumulative bucket counts.
 */
#include "metrics/SnapshotFamilies.h"

#include "eventlog/EventLevel.h"

#include <algorithm>
#include <limits>
#include <string>

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

using TLabels = std::vector<ClientMetric::Label>;
using TFamilies = std::vector<MetricFamily>;

// TDateTime differences are in days, so multiplying by this gives seconds: 0.5 days gives 43200 s.
constexpr double SecondsPerDay = 86400;

// A Counter family gets its value in the counter field; any other type gets it in the gauge field.
void Add(MetricFamily& family, double value, TLabels labels = {})
{
    ClientMetric metric;
    metric.label = std::move(labels);
    if (family.type == MetricType::Counter)
        metric.counter.value = value;
    else
        metric.gauge.value = value;
    family.metric.push_back(std::move(metric));
}

MetricFamily Gauge(const char* name, const char* help)
{
    return {name, help, MetricType::Gauge, {}};
}

MetricFamily Counter(const char* name, const char* help)
{
    return {name, help, MetricType::Counter, {}};
}

// A family of one sample without labels.
MetricFamily Single(MetricFamily family, double value)
{
    Add(family, value);
    return family;
}

// Moves the listed families onto the list in the given order; the local families are moved-from
// afterwards and must not be used again.
void Put(TFamilies& families, std::initializer_list<MetricFamily*> filled)
{
    for (MetricFamily* family : filled)
        families.push_back(std::move(*family));
}

// Clamped at zero, so a moment later than now reports 0 rather than a negative age.
double AgeSeconds(TDateTime now, TDateTime moment)
{
    return std::max(0.0, (now - moment) * SecondsPerDay);
}

const char* StateName(TServiceState state)
{
    static constexpr const char* names[] = {"not_loaded", "loading", "ready", "running", "stopping", "ended"};
    // The array is indexed by the enum's integer value, so its order has to match TServiceState's
    // numbering from NotLoaded to Ended.
    return names[static_cast<int>(state)];
}

void AddService(TFamilies& families, const TServiceSnapshot& s)
{
    auto state = Gauge("vireya_service_state", "1 for the life-cycle state the service is in");
    // Gives one sample per state: 1 for the current state and 0 for the rest. When Running,
    // state="running" is 1 and the other five are 0.
    for (TServiceState each : {TServiceState::NotLoaded, TServiceState::Loading, TServiceState::Ready,
                               TServiceState::Running, TServiceState::Stopping, TServiceState::Ended})
        Add(state, each == s.State ? 1 : 0, {{"state", StateName(each)}});
    auto running = Single(Gauge("vireya_acquisition_running", "1 while the acquisition's control cycle runs"),
                          s.ControlRunFlag ? 1 : 0);
    auto cycles = Single(Counter("vireya_acquisition_cycles_total", "Control cycles of the current run"),
                         s.CycleCount);
    // The age is measured against the snapshot's own Now, not the time of the scrape.
    auto age = Single(Gauge("vireya_stored_state_age_seconds",
                            "Seconds since the newest state was stored in the database (since the start before that)"),
                      AgeSeconds(s.Now, s.LastStateStored));
    Put(families, {&state, &running, &cycles, &age});
}

void AddCycles(TFamilies& families, const TServiceSnapshot& s)
{
    // The histogram is built by hand: each bucket carries the count at or below its bound, taken
    // from the snapshot's cumulative counts.
    MetricFamily family{"vireya_acquisition_cycle_period_seconds", "Periods of the control cycle",
                        MetricType::Histogram, {}};
    ClientMetric metric;
    metric.histogram.sample_count = s.CycleCountAll;
    metric.histogram.sample_sum = s.CycleSeconds;
    // CyclesAtMost must hold at least as many entries as TCycleTimes::Bounds.
    for (std::size_t i = 0; i < TCycleTimes::Bounds.size(); ++i)
        metric.histogram.bucket.push_back({s.CyclesAtMost[i], TCycleTimes::Bounds[i]});
    // The +Inf bucket holds every sample: of 100 cycles with 97 at most 1.0 s, bucket 1.0 shows 97
    // and +Inf shows 100.
    metric.histogram.bucket.push_back({s.CycleCountAll, std::numeric_limits<double>::infinity()});
    family.metric.push_back(std::move(metric));
    families.push_back(std::move(family));
}

void AddLines(TFamilies& families, const TServiceSnapshot& s)
{
    auto open = Gauge("vireya_line_open", "1 while the serial line's port is open");
    auto exchanges = Counter("vireya_line_exchanges_total", "Register reads and writes on the line");
    auto failed = Counter("vireya_line_failed_exchanges_total", "Reads and writes that failed");
    auto crc = Counter("vireya_line_crc_failures_total", "Replies whose CRC did not match");
    auto timeouts = Counter("vireya_line_timeouts_total", "Requests that got no reply in time");
    for (std::size_t i = 0; i < s.Lines.size(); ++i) {
        // Lines are numbered from 1, so the first entry of Lines is labelled line="1".
        const TLabels line{{"line", std::to_string(i + 1)}};
        Add(open, s.Lines[i].Open ? 1 : 0, line);
        Add(exchanges, static_cast<double>(s.Lines[i].Exchanges), line);
        Add(failed, static_cast<double>(s.Lines[i].Failed), line);
        Add(crc, static_cast<double>(s.Lines[i].CrcFailures), line);
        Add(timeouts, static_cast<double>(s.Lines[i].Timeouts), line);
    }
    Put(families, {&open, &exchanges, &failed, &crc, &timeouts});
}

void AddDevices(TFamilies& families, const TServiceSnapshot& s)
{
    // The names and polls arrays pair by index with LastPollTime, whose size drives the loop, so
    // LastPollTime must not exceed three entries.
    static constexpr const char* names[] = {"jumo", "itm22", "trm202"};
    const std::int32_t polls[] = {s.jumo_cycle_count, s.itm22_cycle_count, s.trm202_cycle_count};
    auto passes = Counter("vireya_device_polls_total", "Poll passes of the device in the current run");
    auto errors = Counter("vireya_device_poll_failures_total", "Poll passes that failed");
    auto age = Gauge("vireya_device_last_poll_age_seconds",
                     "Seconds since the device last answered a whole pass; absent until it has");
    for (std::size_t i = 0; i < s.LastPollTime.size(); ++i) {
        const TLabels device{{"device", names[i]}};
        Add(passes, polls[i], device);
        Add(errors, s.PollErrors[i], device);
        // A zero LastPollTime means no whole pass has been answered yet; the age sample is left
        // out rather than measured from day zero.
        if (s.LastPollTime[i] > 0)
            Add(age, AgeSeconds(s.Now, s.LastPollTime[i]), device);
    }
    Put(families, {&passes, &errors, &age});
}

void AddSignals(TFamilies& families, const TServiceSnapshot& s)
{
    auto value = Gauge("vireya_signal_value", "The signal's current calibrated value");
    auto valid = Gauge("vireya_signal_valid", "1 when the signal's value is a number");
    value.metric.reserve(s.Readings.size());
    valid.metric.reserve(s.Readings.size());
    // Each reading gives one value sample and one validity sample, both labelled by the signal's
    // name.
    for (const TSignalReading& reading : s.Readings) {
        Add(value, reading.Value, {{"signal", reading.Name}});
        Add(valid, reading.Valid ? 1 : 0, {{"signal", reading.Name}});
    }
    Put(families, {&value, &valid});
}

void AddSpool(TFamilies& families, const TServiceSnapshot& s)
{
    auto rows = Gauge("vireya_spool_rows", "Rows waiting in the spool for the database, by kind");
    double oldest = 0;
    // Both kinds are always exported, with 0 rows when the spool holds none of a kind, so neither
    // series disappears.
    for (const char* kind : {"journal", "minute"}) {
        const auto tally = std::find_if(s.SpoolKinds.begin(), s.SpoolKinds.end(),
                                        [kind](const TSpoolTally& t) { return t.Kind == kind; });
        const bool held = tally != s.SpoolKinds.end();
        Add(rows, held ? static_cast<double>(tally->Rows) : 0, {{"kind", kind}});
        // The oldest age is the larger of the two kinds' ages, or 0 when neither is held: journal
        // 30 s and minute 120 s give 120.
        oldest = std::max(oldest, held ? tally->OldestAgeSeconds : 0);
    }
    auto age = Single(Gauge("vireya_spool_oldest_row_age_seconds", "Age of the oldest row in the spool; 0 when empty"),
                      oldest);
    Put(families, {&rows, &age});
}

void AddDatabase(TFamilies& families, const TServiceSnapshot& s)
{
    auto connected = Single(Gauge("vireya_database_connected", "1 while the work connection to the database is up"),
                            s.WorkConnected ? 1 : 0);
    auto outages = Single(Counter("vireya_database_outages_total", "Outages of the work connection"),
                          static_cast<double>(s.Outages));
    auto changes = Single(Counter("vireya_database_server_changes_total", "Switches to another server of the list"),
                          static_cast<double>(s.ServerChanges));
    auto server = Gauge("vireya_database_server_info", "The database server in use");
    // An info gauge: the server is carried by the label with value 1, and the family stays empty
    // while no server is in use.
    if (!s.ServerInUse.empty())
        Add(server, 1, {{"server", s.ServerInUse}});
    Put(families, {&connected, &outages, &changes, &server});
}

void AddSetpoint(TFamilies& families, const TServiceSnapshot& s)
{
    auto density = Single(Gauge("vireya_setpoint_density", "The density setpoint in force"), s.Setpoint);
    auto confirmed = Single(Gauge("vireya_setpoint_confirmed", "1 when the last write pass was confirmed by the devices"),
                            s.SetpointConfirmed ? 1 : 0);
    auto unreached = Single(Gauge("vireya_setpoint_unreached", "1 while a new setpoint has not reached the controller"),
                            s.SetpointUnreached ? 1 : 0);
    auto writes = Single(Counter("vireya_setpoint_confirmed_writes_total", "Write passes confirmed by the devices"),
                         static_cast<double>(s.SetpointConfirmedWrites));
    Put(families, {&density, &confirmed, &unreached, &writes});
}

void AddEvents(TFamilies& families, const TServiceSnapshot& s)
{
    auto lines = Counter("vireya_event_log_lines_total", "Event-log lines by level");
    // Gives one sample per level, labelled through EventLevelName, with EventLevels and
    // EventsByLevel indexed in step.
    for (std::size_t i = 0; i < EventLevelCount; ++i)
        Add(lines, static_cast<double>(s.EventsByLevel[i]), {{"level", std::string(EventLevelName(EventLevels[i]))}});
    families.push_back(std::move(lines));
}

}  // namespace

std::vector<MetricFamily> SnapshotFamilies(const TMetricsFrame& frame)
{
    TFamilies families;
    auto build = Gauge("vireya_build_info", "The service's version");
    Add(build, 1, {{"version", VIREYA_VERSION}});
    families.push_back(std::move(build));
    // Before the first publication only the build family is served, so no zero-valued states or
    // counters appear that were never measured.
    if (!frame.Published)
        return families;
    const TServiceSnapshot& s = frame.Snapshot;
    // The order of these calls fixes the order of the families in the scrape body.
    AddService(families, s);
    AddCycles(families, s);
    AddLines(families, s);
    AddDevices(families, s);
    AddSignals(families, s);
    AddSpool(families, s);
    AddDatabase(families, s);
    AddSetpoint(families, s);
    AddEvents(families, s);
    return families;
}
