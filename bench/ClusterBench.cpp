// Many plants on one database: K emulated plants, each in a database of its
// own made from sql/schema.sql and sql/demo.sql, write their state and minute
// rows as fast as the server takes them (one UPDATE of last_state and one
// REPLACE of the current minute's pu_data row per cycle, as the service's
// cycle queues them; a new minute every 60 cycles), first to one server, then
// to a three-node Galera cluster on loopback, in the same run. Each plant has
// one connection through a local socket; on the cluster the plants are spread
// over the three nodes. It prints rows per second of both and their ratio.
// The single server is also measured over TCP, plain and with TLS (the
// server's certificate checked, as Tls=verify does), for what TLS costs.
//
//   bench_cluster [--plants K] [--seconds S]     (defaults: 12 plants, 20 s)
#include "GaleraCluster.h"
#include "PrivateServer.h"
#include "TempFolder.h"
#include "TestCertificates.h"
#include "TestDatabase.h"
#include "UnusedPort.h"

#include "db/ConflictRetry.h"
#include "db/RecordStatements.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using TConfigure = std::function<void(TSqlConnection&, int plant, const std::string& database)>;

constexpr double cycleSeconds = 0.98;
constexpr double dayMinutes = 1440;

std::string PlantDatabase(int plant)
{
    return "plant_" + std::to_string(plant);
}

void CreatePlant(TSqlConnection& admin, int plant)
{
    CreateDatabaseFromScripts(admin, PlantDatabase(plant), true);
    admin.Execute("INSERT INTO last_state (RecMoment) VALUES (Now())");
}

std::vector<TSignalSet> SignalsOf(TSqlConnection& plant)
{
    std::vector<TSignalSet> signals;
    for (const auto& row : plant.Query("select SignalName, Direction from `signal`").Rows) {
        TSignalSet s;
        s.SignalName = std::get<std::string>(row[0]);
        s.Direction = std::get<std::string>(row[1]);
        signals.push_back(s);
    }
    return signals;
}

// One plant's cycles until `stop`; the rows it wrote.
long RunPlant(TSqlConnection& connection, const std::atomic<bool>& stop)
{
    const std::vector<TSignalSet> signals = SignalsOf(connection);
    const int count = static_cast<int>(signals.size());
    TSignalValues values;
    const TDateTime start = Now();
    long rows = 0;
    for (long cycle = 0; !stop; ++cycle) {
        for (int i = 0; i < count; ++i)
            values.Set(i, 1.5 + 0.001 * static_cast<double>((cycle + i) % 997));
        const TDateTime minute = start + static_cast<double>(cycle / 60) / dayMinutes;
        ExecuteRetryingConflicts(connection, BuildStateUpdate(signals, count, values));
        ExecuteRetryingConflicts(connection, BuildPeriodReplace(signals, count, values, minute));
        rows += 2;
    }
    return rows;
}

// Rows per second of `plants` plants writing together for `seconds`.
double Measure(const TConfigure& configure, int plants, int seconds)
{
    std::vector<std::unique_ptr<TSqlConnection>> connections;
    for (int p = 0; p < plants; ++p) {
        connections.push_back(std::make_unique<TSqlConnection>());
        configure(*connections.back(), p, PlantDatabase(p));
        connections.back()->Connect();
    }
    std::atomic<bool> stop{false};
    std::vector<long> rows(static_cast<std::size_t>(plants));
    std::vector<std::thread> threads;
    const auto begin = Clock::now();
    for (int p = 0; p < plants; ++p)
        threads.emplace_back([&, p] {
            rows[static_cast<std::size_t>(p)] = RunPlant(*connections[static_cast<std::size_t>(p)], stop);
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    long total = 0;
    for (long r : rows)
        total += r;
    return static_cast<double>(total) / elapsed;
}

double MeasureOn(const TDatabaseServer& server, const TConfigure& configure, int plants, int seconds)
{
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    for (int p = 0; p < plants; ++p)
        CreatePlant(admin, p);
    return Measure(configure, plants, seconds);
}

// The plants of a single server over TCP, with the server's certificate
// checked or in plain text: the same account and databases either way.
void ConfigureTcp(TSqlConnection& c, const TPrivateServer& server, const std::string& db, const std::string& ca)
{
    SetConnectionParam(c, "HostName", server.ServerKey());
    SetConnectionParam(c, "User_Name", "bench");
    SetConnectionParam(c, "Password", "bench");
    SetConnectionParam(c, "Database", db);
    SetConnectionParam(c, "TlsMode", ca.empty() ? "off" : "verify");
    SetConnectionParam(c, "TlsCaFile", ca);
}

struct TSingleServer {
    double Socket = 0, Tcp = 0, Tls = 0;
};

TSingleServer MeasureSingle(int plants, int seconds)
{
    TTempFolder certs("vireya_bench_tls");
    MakeTestCertificates(certs.Path());
    TPrivateServer server(UnusedTcpPort());
    server.Options = ServerTlsOptions(certs.Path(), "right", false);
    server.Stop();
    server.Start();
    TSingleServer rows;
    rows.Socket = MeasureOn(
        server, [&](TSqlConnection& c, int, const std::string& db) { server.Configure(c, db); }, plants, seconds);
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    admin.Execute("CREATE USER 'bench'@'%' IDENTIFIED BY 'bench'");
    admin.Execute("GRANT ALL ON *.* TO 'bench'@'%'");
    const std::string ca = (certs.Path() / "right-ca.pem").string();
    rows.Tcp = Measure([&](TSqlConnection& c, int, const std::string& db) { ConfigureTcp(c, server, db, ""); },
                       plants, seconds);
    rows.Tls = Measure([&](TSqlConnection& c, int, const std::string& db) { ConfigureTcp(c, server, db, ca); },
                       plants, seconds);
    return rows;
}

int Argument(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int plants = Argument(argc, argv, "--plants", 12);
    const int seconds = Argument(argc, argv, "--seconds", 20);
    std::printf("bench_cluster: %d plants, %d s each; a row is one UPDATE of last_state or one "
                "REPLACE into pu_data\n", plants, seconds);

    const TSingleServer alone = MeasureSingle(plants, seconds);
    const double single = alone.Socket;
    double cluster = 0;
    {
        TGaleraCluster nodes;
        cluster = MeasureOn(nodes, [&](TSqlConnection& c, int p, const std::string& db) {
            nodes.ConfigureNode(c, p % TGaleraCluster::NodeCount, db);
        }, plants, seconds);
    }
    const double plantRows = 2 / cycleSeconds;
    std::printf("%-16s %10s %16s\n", "target", "rows/s", "plants at 100%");
    std::printf("%-16s %10.0f %16.0f\n", "single server", single, single / plantRows);
    std::printf("%-16s %10.0f %16.0f\n", "  TCP, plain", alone.Tcp, alone.Tcp / plantRows);
    std::printf("%-16s %10.0f %16.0f\n", "  TCP, TLS", alone.Tls, alone.Tls / plantRows);
    std::printf("%-16s %10.0f %16.0f\n", "3-node cluster", cluster, cluster / plantRows);
    std::printf("ratio cluster/single: %.2f (a plant writes %.2f rows/s)\n", cluster / single, plantRows);
    std::printf("ratio TLS/plain over TCP: %.2f\n", alone.Tls / alone.Tcp);
    return 0;
}
