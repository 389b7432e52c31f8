// Scenario runner of the reception service: a plant of 90 signals, the
// service running on it for a set time, and a report of its CPU time per hour
// of acquisition, its peak resident memory, its resident memory at 10 s and
// at the end (VmRSS, the anonymous part RssAnon, and PSS from
// /proc/PID/smaps_rollup), the cycle period and the delay
// from a register change in the simulator to the value in last_state. The
// "real" scenario is followed, on the same lines and for as long, by its peer:
// the same line work in a plain libmodbus loop (PlainPollLoop.h), and the
// ratio of the two CPU figures, which is the service's own work on top of the
// line work (signals, averages, SQL, timers).
//
//   bench_service [--seconds N] [--scenario emulated|real|both|spool|metrics|program]
//
//   emulated  all three devices emulated: 90 signals, no bus traffic
//   real      10 signals per line read from vireya-devsim (JUMO on line 1,
//             TRM-202 on line 2), the other 70 (ITM-22) emulated
//   spool     as emulated, starting with a spool of 60 days of minute rows
//             (86,400) left by an earlier run; runs until the spool is
//             replayed (at most N seconds) and reports how long that took
//   metrics   three services side by side for N seconds: one serves
//             /metrics and is scraped in a loop (at most ten times a second)
//             as Prometheus scrapes (gzip accepted), one serves /metrics
//             unscraped, and their peer has no endpoint; reports the scrape's
//             time, the endpoint's cost per second and per scrape, and what
//             one scrape every 15 s adds to the CPU of the same service
//             unscraped. Run twice: all devices emulated (a service with no
//             line work, the smallest CPU a scrape is set against), then
//             reading the lines as in "real"
//   program   the real program on the demo plant, headless and then with its
//             window on the offscreen platform, each for N seconds: its
//             memory at 10 s and at the end, and which of the window's
//             libraries each run maps
//
// The service runs in a child process of its own exactly as the program
// builds it (the service object, its timers and threads, headless), because
// emulation is switched from the window, which a headless program lacks, and
// because cycle starts can only be watched from inside. Database server,
// serial lines and simulators are those of the end-to-end tests.
#include "CycleSampler.h"
#include "HttpGet.h"
#include "MappedLibraries.h"
#include "Plant.h"
#include "PlainPollLoop.h"

#include "acquisition/ReceptionService.h"
#include "acquisition/ServiceParts.h"
#include "db/RecordStatements.h"
#include "metrics/MetricsEndpoint.h"
#include "platform/HomeDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int realPerLine = 10;
// The registers of the real signals: J01 from 100 on line 1, T01 from 200 on line 2.
constexpr int line1First = 100, line2First = 200;
constexpr int emulatedCount = 70;
constexpr double cyclePeriodMs = 980;
// J01, the register whose changes are timed: a sine slow enough that a
// value read back names the moment it was read.
constexpr double probeMean = 500, probeAmplitude = 400, probePeriodS = 30;

std::string Name(char prefix, int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d", prefix, i + 1);
    return text;
}

std::vector<std::string> AllNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < realPerLine; ++i)
        names.push_back(Name('J', i));
    for (int i = 0; i < realPerLine; ++i)
        names.push_back(Name('T', i));
    for (int i = 0; i < emulatedCount; ++i)
        names.push_back(Name('E', i));
    return names;
}

// Ten float registers of slave 1 from `firstRegister` on, J01's the probe.
std::string LineMap(int firstRegister, bool withProbe)
{
    std::string map;
    for (int k = 0; k < realPerLine; ++k) {
        const int reg = firstRegister + 2 * k;
        char line[96];
        if (k == 0 && withProbe)
            std::snprintf(line, sizeof line, "1 %d float32 sine(%g, %g, %g)\n", reg, probeMean,
                          probeAmplitude, probePeriodS);
        else
            std::snprintf(line, sizeof line, "1 %d float32 sine(%d, 10, %d)\n", reg, 50 + k, 60 + 7 * k);
        map += line;
    }
    return map;
}

void ValueTables(TSqlConnection& db, const std::vector<std::string>& names)
{
    std::string columns;
    for (const auto& n : names)
        columns += ", " + n + " DOUBLE";
    db.Execute("drop table pu_data");
    db.Execute("create table pu_data (RecMoment DATETIME NOT NULL PRIMARY KEY" + columns + ")");
    db.Execute("drop table last_state");
    db.Execute("create table last_state (RecMoment DATETIME" + columns + ")");
}

// The `signal` row of a name: J on line 1 and T on line 2 each at their own
// register, E the emulated ITM-22 signals.
std::string SignalRow(const std::string& name, int k)
{
    const std::string quoted = "'" + name + "'";
    switch (name[0]) {
    case 'J': return "'JUMO', " + quoted + ", 1, " + std::to_string(line1First + 2 * k);
    case 'T': return "'TRM202', " + quoted + ", 1, " + std::to_string(line2First + 2 * k);
    default: return "'ITM22', " + quoted + ", 2, 10";
    }
}

// 90 signals, each with a two-point calibration; J01 passes through as read.
void Layout(TSqlConnection& db)
{
    db.Execute("delete from `signal`");
    db.Execute("delete from kalibr");
    const auto names = AllNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int k = static_cast<int>(i) % realPerLine;
        db.Execute("insert into `signal` values (" + SignalRow(names[i], k) + ", 1, 1, 0, 'READ')");
        const std::string full = names[i] == "J01" ? "1000" : "500";
        db.Execute("insert into kalibr (SignalName, AVal, FVal) values ('" + names[i] + "', 0, 0), ('" +
                   names[i] + "', 1000, " + full + ")");
    }
    ValueTables(db, names);
}

// --- The service in its own process ---

// The service process's memory in kB: VmRSS and its anonymous part (RssAnon)
// of /proc/self/status, and its proportional share (Pss) of smaps_rollup.
struct TMemory {
    long RssKb = 0, AnonKb = 0, PssKb = 0;
};

long ProcKb(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

TMemory MemoryOf(const std::string& process)
{
    const std::string proc = "/proc/" + process;
    return {ProcKb(proc + "/status", "VmRSS"), ProcKb(proc + "/status", "RssAnon"),
            ProcKb(proc + "/smaps_rollup", "Pss")};
}

TMemory MemoryNow()
{
    return MemoryOf("self");
}

// A run's memory at 10 s and at the end, and its own memory's change between.
void PrintMemory(const std::string& run, const TMemory (&memory)[2])
{
    const auto mb = [](long kb) { return static_cast<double>(kb) / 1024; };
    for (int i = 0; i < 2; ++i)
        std::printf("%-9s memory %-6s VmRSS %6.1f MB, RssAnon %5.1f MB, PSS %6.1f MB\n", run.c_str(),
                    i == 0 ? "at 10s" : "at end", mb(memory[i].RssKb), mb(memory[i].AnonKb), mb(memory[i].PssKb));
    std::printf("%-9s memory RssAnon from 10 s to the end: %+.2f MB\n", run.c_str(),
                mb(memory[1].AnonKb - memory[0].AnonKb));
}

std::ostream& operator<<(std::ostream& out, const TMemory& m)
{
    return out << " " << m.RssKb << " " << m.AnonKb << " " << m.PssKb;
}

std::istream& operator>>(std::istream& in, TMemory& m)
{
    return in >> m.RssKb >> m.AnonKb >> m.PssKb;
}

struct TServeOptions {
    fs::path Home, Result;
    int Seconds = 0;
    bool EmulateAll = false;
    bool UntilSpoolEmpty = false;
    int MetricsPort = 0;
};

// 60 days of minute rows before now, as an outage of that length leaves them.
void FillSpool(const fs::path& file)
{
    std::vector<TSignalSet> layout;
    for (const auto& name : AllNames()) {
        TSignalSet s;
        s.SignalName = name;
        layout.push_back(s);
    }
    const int count = static_cast<int>(layout.size());
    TSpool spool(file);
    spool.SetCapacity(TSpool::DefaultCapacity);
    const TDateTime first = std::floor(Now()) - 61;
    TSignalValues values;
    for (int day = 0; day < 60; ++day) {
        std::vector<TKeptRow> rows;
        for (int m = 0; m < 1440; ++m) {
            const TDateTime moment = first + day + (m + 0.5 / 60) / 1440;
            for (int i = 0; i < count; ++i)
                values.Set(i, m + i / 10.0);
            const std::string sql = BuildPeriodReplace(layout, count, values, moment);
            rows.push_back({MinuteRowKind, MinuteMoment(moment), sql, sql});
        }
        spool.Keep(rows);
    }
}

// Ends the run once the spool the service started with is empty.
void QuitWhenSpoolEmpty(TServiceParts& parts, QTimer& timer, const std::function<void()>& quit)
{
    QObject::connect(&timer, &QTimer::timeout, [&parts, quit] {
        if (parts.Storage.Spool.Depth() == 0)
            quit();
    });
    timer.start(500);
}

// The emulated signals read 100, 101, ... once the layout is loaded.
void AcceptEmulatorValuesWhenLoaded(TServiceParts& parts, QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [&parts, &timer] {
        if (parts.Signals.SignalCount <= 0)
            return;
        std::vector<std::string> texts;
        for (int i = 0; i < parts.Signals.SignalCount; ++i)
            texts.push_back(std::to_string(100 + i));
        parts.Emulator.ButSetNewEmulValClick(texts);
        timer.stop();
    });
    timer.start(100);
}

void WriteResult(const fs::path& file, const TCycleSampler::TResult& r, double drainSeconds,
                 const TMemory (&memory)[2])
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::ofstream out(file);
    out << r.ServiceCpuSeconds << " " << r.WallSeconds << " " << usage.ru_maxrss << " " << drainSeconds << memory[0]
        << memory[1] << "\n";
    for (double p : r.PeriodsMs)
        out << p << "\n";
}

int Serve(const TServeOptions& o)
{
    platform::SetHomeDir(o.Home);
    fs::current_path(o.Home);
    int argc = 1;
    char name[] = "bench_service";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TServiceParts parts;
    TReceptionService service(parts, {.LogStarted = true});
    std::unique_ptr<TMetricsEndpoint> metrics;
    if (o.MetricsPort > 0)
        metrics = std::make_unique<TMetricsEndpoint>(service, "127.0.0.1:" + std::to_string(o.MetricsPort));
    if (o.EmulateAll)
        parts.Emulator.CheckBoxEmulFlagClick(true);
    else
        parts.Emulator.CheckBox_emul_ITMClick(true);
    QTimer valuesTimer;
    AcceptEmulatorValuesWhenLoaded(parts, valuesTimer);
    TCycleSampler sampler(parts.Acquisition.CycleCount);
    TCycleSampler::TResult result;
    const auto start = Clock::now();
    double drainSeconds = -1;
    // Memory once the service has loaded and runs, and at the end: its own
    // memory stays flat when the two anonymous figures agree.
    TMemory memory[2];
    QTimer::singleShot(10000, &app, [&] { memory[0] = MemoryNow(); });
    const auto finish = [&] {
        if (drainSeconds < 0 && o.UntilSpoolEmpty && parts.Storage.Spool.Depth() == 0)
            drainSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        result = sampler.Finish();
        memory[1] = MemoryNow();
        app.quit();
    };
    QTimer::singleShot(o.Seconds * 1000, &app, finish);
    QTimer spoolTimer;
    if (o.UntilSpoolEmpty)
        QuitWhenSpoolEmpty(parts, spoolTimer, finish);
    service.StartUp();
    app.exec();
    service.Exit(TExitReason::Operator);
    WriteResult(o.Result, result, drainSeconds, memory);
    return 0;
}

// --- The runner ---

struct TProbeSample {
    double SecondsSinceStart;  // of the simulator
    double Value;
};

// The latest moment, not after `seen`, at which the probe's sine held `value`;
// negative when the value lies too near a peak to name a moment.
double MomentOfValue(double value, double seen)
{
    const double x = (value - probeMean) / probeAmplitude;
    if (std::fabs(x) > 0.9)
        return -1;
    const double rising = probePeriodS * std::asin(x) / (2 * std::numbers::pi);
    double latest = -1;
    for (double phase : {rising, probePeriodS / 2 - rising})
        latest = std::max(latest, phase + probePeriodS * std::floor((seen - phase) / probePeriodS));
    return latest;
}

// Polls J01 in last_state and notes each new value with the simulator's time.
std::vector<TProbeSample> WatchProbe(TPlant& plant, Clock::time_point simulatorStart, int seconds)
{
    std::vector<TProbeSample> samples;
    std::string last;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const std::string text = plant.Text("select J01 from last_state");
        const double seen = std::chrono::duration<double>(Clock::now() - simulatorStart).count();
        if (!text.empty() && text != last)
            samples.push_back({seen, std::stod(text)});
        last = text;
        std::this_thread::sleep_for(20ms);
    }
    return samples;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

// A change of the register just after a read waits for the next read and its
// way to last_state: the delay a change can take is the time from one value's
// read to the appearance of the next value.
std::vector<double> Delays(const std::vector<TProbeSample>& samples)
{
    std::vector<double> delays;
    // The first value may be older than the watch itself.
    for (std::size_t i = 2; i < samples.size(); ++i) {
        const double previousRead = MomentOfValue(samples[i - 1].Value, samples[i - 1].SecondsSinceStart);
        if (previousRead >= 0)
            delays.push_back(samples[i].SecondsSinceStart - previousRead);
    }
    return delays;
}

struct TChildFigures {
    double CpuSeconds = 0, WallSeconds = 0;
    long PeakRssKb = 0;
    double DrainSeconds = -1;
    TMemory Memory[2];  // at 10 s and at the end
    std::vector<double> PeriodsMs;
};

TChildFigures ReadResult(const fs::path& file)
{
    TChildFigures f;
    std::ifstream in(file);
    in >> f.CpuSeconds >> f.WallSeconds >> f.PeakRssKb >> f.DrainSeconds >> f.Memory[0] >> f.Memory[1];
    for (double p; in >> p;)
        f.PeriodsMs.push_back(p);
    return f;
}

// Prints the scenario's row and returns its CPU seconds per hour.
double Report(const std::string& scenario, const TChildFigures& f, const std::vector<double>& delays)
{
    std::vector<double> deviations;
    for (double p : f.PeriodsMs)
        deviations.push_back(std::fabs(p - cyclePeriodMs));
    const double cpuPerHour = f.WallSeconds > 0 ? f.CpuSeconds * 3600 / f.WallSeconds : NAN;
    std::printf("%-9s %7.0f %7zu %9.2f %6.3f %8.1f %8.1f %7.1f %7.1f %8.2f %8.2f %8.2f\n",
                scenario.c_str(), f.WallSeconds, f.PeriodsMs.size(), cpuPerHour, cpuPerHour / 36,
                static_cast<double>(f.PeakRssKb) / 1024, Percentile(f.PeriodsMs, 0.5),
                Percentile(deviations, 0.5), Percentile(deviations, 0.99), Percentile(delays, 0.5),
                Percentile(delays, 0.99), delays.empty() ? NAN : *std::max_element(delays.begin(), delays.end()));
    PrintMemory(scenario, f.Memory);
    if (f.DrainSeconds >= 0)
        std::printf("%-9s the 60-day spool was replayed in %.0f s (%.1f min)\n", scenario.c_str(), f.DrainSeconds,
                    f.DrainSeconds / 60);
    return cpuPerHour;
}

void ComparePeer(TPlant& plant, int seconds, double serviceCpuPerHour)
{
    const TPollResult peer =
        RunPlainPollLoops({{plant.Line1.MasterPort(), TPlant::LineSpeed, line1First, realPerLine},
                           {plant.Line2.MasterPort(), TPlant::LineSpeed, line2First, realPerLine}},
                          seconds);
    const double cpuPerHour = peer.CpuSeconds * 3600 / peer.WallSeconds;
    std::printf("%-9s %7.0f %7s %9.2f %6.3f   a plain libmodbus loop on the same lines, %ld failed reads\n",
                "peer", peer.WallSeconds, "-", cpuPerHour, cpuPerHour / 36, peer.FailedReads);
    std::printf("CPU ratio real/peer: %.2f\n", serviceCpuPerHour / cpuPerHour);
}

void RunScenario(const std::string& scenario, int seconds, const std::string& self)
{
    TPlant plant(LineMap(line1First, true), LineMap(line2First, false));
    Layout(plant.Db());
    plant.WriteIni();
    if (scenario == "spool")
        FillSpool(plant.SpoolFile());
    // Brought up afresh so that the probe's sine starts at a known moment.
    plant.Line1.TakeDown();
    plant.Line1.BringBack();
    const auto simulatorStart = Clock::now() - 5ms;
    const fs::path result = plant.Home.Path() / "result.txt";
    TChildProcess child({self, "--serve", plant.Home.Path().string(), "--seconds", std::to_string(seconds),
                         "--emulate", scenario == "real" ? "itm" : "all", "--result", result.string(),
                         "--until-spool-empty", scenario == "spool" ? "1" : "0"});
    // The spool's run ends when the spool is empty; its probe is not watched.
    const bool spool = scenario == "spool";
    const auto samples = spool ? std::vector<TProbeSample>{} : WatchProbe(plant, simulatorStart, seconds);
    const TChildResult end = child.Wait(spool ? seconds * 1000 + 60000 : 60000);
    if (end.ExitCode != 0)
        std::fprintf(stderr, "bench_service: the service ended with %d: %s\n", end.ExitCode, end.Err.c_str());
    const double cpuPerHour = Report(scenario, ReadResult(result), Delays(samples));
    if (scenario == "real")
        ComparePeer(plant, seconds, cpuPerHour);
}

// --- The metrics scenario ---

struct TScrapes {
    std::vector<double> Ms;
    std::size_t Bytes = 0;
    int Failed = 0;
};

// Scrapes /metrics at most ten times a second for `seconds`, as Prometheus
// asks; a scrape waits for the service's next display tick.
TScrapes ScrapeLoop(int port, int seconds)
{
    TScrapes scrapes;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (auto next = Clock::now(); Clock::now() < end; next = std::max(next + 100ms, Clock::now())) {
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        int status = 0;
        const std::string body = HttpGet(port, "/metrics", status, "Accept-Encoding: gzip\r\n");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (status == 200 && !body.empty()) {
            scrapes.Ms.push_back(ms);
            scrapes.Bytes = body.size();
        } else {
            ++scrapes.Failed;
        }
    }
    return scrapes;
}

std::unique_ptr<TChildProcess> ServeOn(TPlant& plant, int seconds, const std::string& self, int metricsPort,
                                       const char* emulate)
{
    Layout(plant.Db());
    plant.WriteIni();
    return std::make_unique<TChildProcess>(std::vector<std::string>{
        self, "--serve", plant.Home.Path().string(), "--seconds", std::to_string(seconds), "--emulate", emulate,
        "--result", (plant.Home.Path() / "result.txt").string(), "--metrics", std::to_string(metricsPort)});
}

// CPU seconds per wall second.
double Rate(const TChildFigures& f)
{
    return f.CpuSeconds / f.WallSeconds;
}

void ReportMetrics(const char* devices, const TScrapes& scrapes, const TChildFigures& scraped,
                   const TChildFigures& idle, const TChildFigures& peer)
{
    std::printf("metrics   devices %s\n", devices);
    const double endpointPerSecond = Rate(idle) - Rate(peer);
    const double perScrape = scrapes.Ms.empty() ? NAN
                                                : (Rate(scraped) - Rate(idle)) * scraped.WallSeconds /
                                                      static_cast<double>(scrapes.Ms.size());
    // The scrape's own cost, beside the same service with its endpoint unscraped.
    const double addedAt15s = perScrape / 15 / Rate(idle);
    std::printf("metrics   %zu scrapes (%d failed) of %zu bytes: median %.2f ms, p99 %.2f ms\n",
                scrapes.Ms.size(), scrapes.Failed, scrapes.Bytes, Percentile(scrapes.Ms, 0.5),
                Percentile(scrapes.Ms, 0.99));
    std::printf("metrics   CPU s in %.0f s: scraped %.3f, endpoint unscraped %.3f, peer without endpoint %.3f\n",
                peer.WallSeconds, scraped.CpuSeconds, idle.CpuSeconds, peer.CpuSeconds);
    std::printf("metrics   ratios to the peer: scraped %.3f, unscraped %.3f\n", Rate(scraped) / Rate(peer),
                Rate(idle) / Rate(peer));
    std::printf("metrics   the endpoint's snapshots %.3f ms CPU per second; CPU per scrape %.3f ms\n",
                endpointPerSecond * 1000, perScrape * 1000);
    std::printf("metrics   a scrape every 15 s adds %.2f %% to the unscraped service's CPU\n", 100 * addedAt15s);
}

// `emulate`: as --emulate takes it, "all" or "itm".
void RunMetricsScenario(int seconds, const std::string& self, const char* emulate)
{
    const auto plant = [] { return std::make_unique<TPlant>(LineMap(line1First, true), LineMap(line2First, false)); };
    const auto scraped = plant(), idle = plant(), peer = plant();
    const int port = UnusedTcpPort();
    auto scrapedChild = ServeOn(*scraped, seconds, self, port, emulate);
    auto idleChild = ServeOn(*idle, seconds, self, UnusedTcpPort(), emulate);
    auto peerChild = ServeOn(*peer, seconds, self, 0, emulate);
    // The services end `seconds` after their own start, the scrapes before.
    const TScrapes scrapes = ScrapeLoop(port, seconds - 2);
    for (auto* child : {scrapedChild.get(), idleChild.get(), peerChild.get()})
        child->Wait(60000);
    const auto result = [](const TPlant& p) { return ReadResult(p.Home.Path() / "result.txt"); };
    ReportMetrics(std::string(emulate) == "all" ? "all emulated" : "20 signals read from the lines", scrapes,
                  result(*scraped), result(*idle), result(*peer));
}

// --- The program scenario ---

// The real program on the demo plant, headless and then with its window (its
// peer: the same program, the same plant), each for `seconds`.
void RunProgramScenario(int seconds)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.WriteIni();
    const std::string program = TServiceProcess::Program(), home = plant.Home.Path().string();
    const std::pair<std::string, std::vector<std::string>> runs[] = {
        {"headless", {program, "--headless", "--home", home}},
        {"window", {"env", "QT_QPA_PLATFORM=offscreen", program, "--home", home}},
    };
    long rss[2] = {};
    for (int r = 0; r < 2; ++r) {
        plant.Service.Start(runs[r].second);
        const std::string pid = std::to_string(plant.Service.Id());
        TMemory memory[2];
        std::this_thread::sleep_for(10s);
        memory[0] = MemoryOf(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds - 10));
        memory[1] = MemoryOf(pid);
        std::string libraries;
        for (const std::string& name : MappedGuiLibraries(plant.Service.Id()))
            libraries += " " + name;
        plant.Service.Stop(SIGTERM, 30000);
        PrintMemory(runs[r].first, memory);
        std::printf("%-9s maps of the window's libraries:%s\n", runs[r].first.c_str(),
                    libraries.empty() ? " none" : libraries.c_str());
        rss[r] = memory[1].RssKb;
    }
    std::printf("VmRSS ratio headless/window: %.2f\n", static_cast<double>(rss[0]) / static_cast<double>(rss[1]));
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_service [--seconds N] [--scenario emulated|real|both|spool|metrics|program]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    TServeOptions serve;
    int seconds = 120;
    std::string scenario = "both";
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--seconds")
            seconds = serve.Seconds = std::stoi(value);
        else if (key == "--scenario")
            scenario = value;
        else if (key == "--serve")
            serve.Home = value;
        else if (key == "--emulate")
            serve.EmulateAll = value == "all";
        else if (key == "--result")
            serve.Result = value;
        else if (key == "--until-spool-empty")
            serve.UntilSpoolEmpty = value == "1";
        else if (key == "--metrics")
            serve.MetricsPort = std::stoi(value);
        else
            return Usage();
    }
    if (args.size() % 2 != 0 || seconds < 10)
        return Usage();
    if (!serve.Home.empty())
        return Serve(serve);
    if (scenario == "program") {
        RunProgramScenario(seconds);
        return 0;
    }

    std::printf("%-9s %7s %7s %9s %6s %8s %8s %7s %7s %8s %8s %8s\n", "scenario", "run s", "cycles",
                "CPU s/h", "CPU %", "RSS MB", "period", "dev med", "dev p99", "delay med", "p99", "max");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    if (scenario == "metrics") {
        for (const char* emulate : {"all", "itm"})
            RunMetricsScenario(seconds, self, emulate);
        return 0;
    }
    for (const char* s : {"emulated", "real", "spool"})
        if (scenario == s || (scenario == "both" && std::string(s) != "spool"))
            RunScenario(s, seconds, self);
    return 0;
}
