// Cost of the statements the control thread builds every cycle, and what the
// work timer path does with them on a real server: statements per second
// when a tick runs them back to back, against the 12 per 100 ms the timer
// allows, and the delay from QueueSQL until the row is visible, in plain text
// and over TLS side by side on a server of the benchmark's own.
#include "PrivateServer.h"
#include "TempFolder.h"
#include "TestCertificates.h"
#include "TestDatabase.h"
#include "UnusedPort.h"

#include "db/RecordStatements.h"
#include "db/SqlWork.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int benchSignals = 90;
constexpr int tickMs = 100;

struct TCycle {
    std::vector<TSignalSet> SignalSet;
    TSignalValues InstValues, AvgValues;

    TCycle()
    {
        for (int i = 0; i < benchSignals; ++i) {
            TSignalSet s;
            s.SignalName = "SIGNAL_" + std::to_string(i);
            s.Direction = i % 10 == 9 ? "WRITE" : "READ";
            SignalSet.push_back(s);
            InstValues.Set(i, 1.0 / 3 + i * 1.1);
            AvgValues.Set(i, 1.0 / 7 + i * 12345.6789);
        }
    }
};

const TCycle& Cycle()
{
    static const TCycle cycle;
    return cycle;
}

void BM_BuildStateUpdate(benchmark::State& state)
{
    const TCycle& c = Cycle();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildStateUpdate(c.SignalSet, benchSignals, c.InstValues));
}
BENCHMARK(BM_BuildStateUpdate)->Unit(benchmark::kMicrosecond);

void BM_BuildPeriodReplace(benchmark::State& state)
{
    const TCycle& c = Cycle();
    const TDateTime now = Now();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildPeriodReplace(c.SignalSet, benchSignals, c.AvgValues, now));
}
BENCHMARK(BM_BuildPeriodReplace)->Unit(benchmark::kMicrosecond);

// A database whose value tables have a column for each of the 90 signals, on
// a server of the benchmark's own reached over TCP: in plain text, or with
// TLS and the server's certificate checked as Tls=verify does.
struct TBenchDatabase {
    TTempFolder Certificates{"vireya_bench_db_tls"};
    TPrivateServer Server{UnusedTcpPort()};
    TSqlConnection Admin;

    TBenchDatabase()
    {
        MakeTestCertificates(Certificates.Path());
        Server.Options = ServerTlsOptions(Certificates.Path(), "right", false);
        Server.Stop();
        Server.Start();
        Server.Configure(Admin, "");
        Admin.Connect();
        Admin.Execute("CREATE USER 'bench'@'%' IDENTIFIED BY 'bench'");
        Admin.Execute("GRANT ALL ON *.* TO 'bench'@'%'");
        CreateDatabaseFromScripts(Admin, "vireya", false);
        for (const auto& s : Cycle().SignalSet) {
            Admin.Execute("ALTER TABLE pu_data ADD " + s.SignalName + " DOUBLE");
            if (s.Direction != "WRITE")
                Admin.Execute("ALTER TABLE last_state ADD " + s.SignalName + " DOUBLE");
        }
        Admin.Execute("insert into last_state (RecMoment) values (NOW())");
    }

    void Configure(TSqlConnection& c, bool tls) const
    {
        SetConnectionParam(c, "HostName", Server.ServerKey());
        SetConnectionParam(c, "User_Name", "bench");
        SetConnectionParam(c, "Password", "bench");
        SetConnectionParam(c, "Database", "vireya");
        SetConnectionParam(c, "TlsMode", tls ? "verify" : "off");
        SetConnectionParam(c, "TlsCaFile", tls ? (Certificates.Path() / "right-ca.pem").string() : "");
        c.Connect();
    }
};

TBenchDatabase& Database()
{
    static TBenchDatabase database;
    return database;
}

// The argument of the benchmarks below: 0 plain, 1 TLS.
bool OverTls(const benchmark::State& state)
{
    return state.range(0) != 0;
}

// One full tick of the cycle's statement pair, six pairs, each REPLACE a new
// minute row: the time a tick needs for its 12 statements.
void BM_WorkTickOf12(benchmark::State& state)
{
    TSqlConnection connection;
    Database().Configure(connection, OverTls(state));
    TSqlWork work(connection);
    const TCycle& c = Cycle();
    // Every run stores new minutes, so that both runs pay for new rows.
    static TDateTime minute = EncodeDateTime({2001, 1, 1, 0, 0, 0, 0});
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < TSqlWork::StatementsPerTick / 2; ++i) {
            minute += 1.0 / 1440;
            work.QueueSQL(BuildStateUpdate(c.SignalSet, benchSignals, c.InstValues));
            work.QueueSQL(BuildPeriodReplace(c.SignalSet, benchSignals, c.AvgValues, minute));
        }
        state.ResumeTiming();
        work.TimerMySQL_workTimer(false, false, 240);
    }
    if (work.QueueCount() != 0)
        state.SkipWithError("statements were left in the queue");
    state.SetItemsProcessed(state.iterations() * TSqlWork::StatementsPerTick);
    state.counters["cap_per_s"] = TSqlWork::StatementsPerTick * 1000.0 / tickMs;
    state.counters["cycle_need_per_s"] = 2000.0 / 980;
}
BENCHMARK(BM_WorkTickOf12)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// QueueSQL until the row can be read on another connection, with the work
// timer ticking every 100 ms as the GUI timer does.
void BM_QueueToVisibleRow(benchmark::State& state)
{
    TSqlConnection connection;
    Database().Configure(connection, OverTls(state));
    TSqlWork work(connection);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop.load()) {
            work.TimerMySQL_workTimer(false, false, 240);
            platform::Sleep(tickMs);
        }
    });
    TSqlConnection reader;
    Database().Configure(reader, false);
    // Markers stay unique over both runs: a row of the other run never counts.
    static int n = 0;
    for (auto _ : state) {
        const std::string marker = std::to_string(++n);
        const std::string probe = "select count(*) Rez from control_log where NPP = " + marker;
        const auto start = std::chrono::steady_clock::now();
        work.QueueSQL("insert into control_log (RecMoment, NPP, MessageText) VALUES(NOW(), " + marker + ", 'b')");
        while (SqlValueAsDouble(reader.SelectValue(probe, "Rez")) < 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        platform::Sleep(static_cast<std::uint32_t>(n * 37 % tickMs));
    }
    stop.store(true);
    timer.join();
}
BENCHMARK(BM_QueueToVisibleRow)->ArgName("tls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
