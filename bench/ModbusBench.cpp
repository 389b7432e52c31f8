// Our Modbus master against libmodbus's, reading the same registers of the
// same vireya-devsim slave over a linked pseudo-terminal pair, its replies
// paced at the line's speed: the wall time and the CPU time of each exchange,
// and their ratios measured side by side in the same run. Then what a silent
// slave and a vanished line cost in time and CPU.
//   bench_modbus [exchanges] [silent-seconds] [SPEED[/TURNAROUND-MS] ...]
// The lines compared are 2400, 9600, 9600/38 and 57600 unless named.
#include "BusTestSupport.h"
#include "DevsimLine.h"
#include "LibmodbusMaster.h"
#include "fieldbus/Modbusio.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <modbus/modbus.h>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double PauseMs = 40;

const char* const Map = "1 53 float32 sine(12, 6, 60)\n1 35 int16 sine(500, 200, 30)\n";

struct TStats {
    double Median, Mean, P95, Max;
};

TStats Summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    return {ms[ms.size() / 2], mean, ms[ms.size() * 95 / 100], ms.back()};
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calls of one master and one operation: wall milliseconds of each and
// the CPU time of the calling thread over all of them.
struct TRun {
    std::vector<double> Ms;
    double CpuMs = 0;

    double CpuUsPerCall() const { return 1000 * CpuMs / static_cast<double>(Ms.size()); }
};

// Adds `count` calls to `run`, each less `offset` ms; a failed call aborts
// with `what` and the text `why` gives.
void Measure(TRun& run, const char* what, int count, double offset, const std::function<bool()>& call,
             const std::function<std::string()>& why)
{
    const double cpu0 = ThreadCpuMs();
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!call())
            throw std::runtime_error(std::string(what) + ": exchange " + std::to_string(run.Ms.size())
                                     + " failed: " + why());
        run.Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                         - offset);
    }
    run.CpuMs += ThreadCpuMs() - cpu0;
}

void PrintRow(const char* name, const TRun& run)
{
    const auto s = Summarise(run.Ms);
    std::printf("  %-36s %8.3f %8.3f %8.3f %8.3f %9.1f\n", name, s.Median, s.Mean, s.P95, s.Max,
                run.CpuUsPerCall());
}

void PrintRatio(const TRun& ours, const TRun& theirs)
{
    const auto a = Summarise(ours.Ms), b = Summarise(theirs.Ms);
    std::printf("  %-36s %8.3f %8.3f %17s %9.3f\n", "ratio ours/libmodbus", a.Median / b.Median,
                a.Mean / b.Mean, "", ours.CpuUsPerCall() / theirs.CpuUsPerCall());
}

struct TLine {
    int Speed;
    std::optional<int> TurnaroundMs;  // the simulator's default when empty
};

// Both masters on the same line in turns, so that a change of the machine's
// load falls on both alike.
void CompareMasters(const TLine& setup, int exchanges)
{
    constexpr int Turns = 4;
    const int perTurn = std::max(1, exchanges / Turns);
    TDevsimLine line(Map, setup.Speed, setup.TurnaroundMs);
    TRun oursFloat, oursInt, libFloat, libInt;
    for (int turn = 0; turn < Turns; ++turn) {
        TModBUS bus;
        bus.PortName = line.MasterPort();
        if (!bus.Open(setup.Speed))
            throw std::runtime_error("open: " + bus.LastError);
        float f = 0;
        std::int32_t i = 0;
        const auto oursWhy = [&] { return bus.LastError.empty() ? "no value" : bus.LastError; };
        Measure(oursFloat, "ours ReadFloat", perTurn, PauseMs, [&] { return bus.ReadFloat(53, f); },
                oursWhy);
        Measure(oursInt, "ours ReadInt", perTurn, PauseMs, [&] { return bus.ReadInt(35, i); }, oursWhy);
        bus.Close();

        modbus_t* ctx = LibmodbusMaster(line.MasterPort(), setup.Speed);
        std::uint16_t words[2];
        const auto libWhy = [] { return std::string(modbus_strerror(errno)); };
        Measure(libFloat, "libmodbus 2 registers", perTurn, 0,
                [&] { return modbus_read_registers(ctx, 53, 2, words) == 2; }, libWhy);
        Measure(libInt, "libmodbus 1 register", perTurn, 0,
                [&] { return modbus_read_registers(ctx, 35, 1, words) == 1; }, libWhy);
        modbus_close(ctx);
        modbus_free(ctx);
    }

    const std::string turnaround =
        setup.TurnaroundMs ? std::to_string(*setup.TurnaroundMs) + " ms" : "3.5 characters";
    std::printf("\n%d baud, turnaround %s, %d exchanges each\n", setup.Speed, turnaround.c_str(),
                perTurn * Turns);
    std::printf("  %-36s %8s %8s %8s %8s %9s\n", "wall ms; CPU us per exchange", "median", "mean",
                "p95", "max", "CPU");
    PrintRow("ours ReadFloat, less the 40 ms pause", oursFloat);
    PrintRow("libmodbus, 2 registers", libFloat);
    PrintRatio(oursFloat, libFloat);
    PrintRow("ours ReadInt, less the 40 ms pause", oursInt);
    PrintRow("libmodbus, 1 register", libInt);
    PrintRatio(oursInt, libInt);
}

// ReadFloat calls that all fail, for `seconds`: their wall time each and the
// CPU the calling thread spent.
void FailingRun(const char* what, TModBUS& bus, double seconds)
{
    std::vector<double> ms;
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    float f = 0;
    // At least one call, so that a run of 0 seconds still has figures.
    do {
        const auto t0 = Clock::now();
        bus.ReadFloat(53, f);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds);
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = ThreadCpuMs() - cpu0;
    const auto s = Summarise(ms);
    std::printf("  %-22s %3zu calls, each %7.1f median %7.1f max ms; CPU %6.1f ms in %6.0f ms "
                "(%.3f %%)\n",
                what, ms.size(), s.Median, s.Max, cpu, wall, 100 * cpu / wall);
}

void FailureCosts(double silentSeconds)
{
    TDevsimLine line(Map);
    TModBUS bus;
    bus.PortName = line.MasterPort();
    if (!bus.Open(9600))
        throw std::runtime_error("open: " + bus.LastError);
    std::printf("\nfailing exchanges, default time-outs (10, 7, 40, 7, 30)\n");
    bus.DevNum = 9;  // no such slave on the line
    FailingRun("silent slave", bus, silentSeconds);
    line.TakeDown();
    FailingRun("vanished line", bus, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 200;
    const double silentSeconds = argc > 2 ? std::atof(argv[2]) : 10;
    // Both masters run as a bus thread does, at its raised priority.
    platform::RaiseThreadPriority(platform::ThreadPriority::Highest);
    try {
        TTempHome home;
        std::printf("Modbus RTU master timing over a pseudo-terminal pair with vireya-devsim\n");
        std::vector<TLine> lines;
        for (int k = 3; k < argc; ++k) {
            const std::string arg = argv[k];
            const auto slash = arg.find('/');
            lines.push_back({std::atoi(arg.c_str()), slash == std::string::npos
                                                          ? std::nullopt
                                                          : std::optional(std::atoi(arg.c_str() + slash + 1))});
        }
        if (lines.empty())
            lines = {{2400, {}}, {9600, {}}, {9600, 38}, {57600, {}}};
        for (const TLine& line : lines)
            CompareMasters(line, exchanges);
        FailureCosts(silentSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_modbus: %s\n", e.what());
        return 1;
    }
    return 0;
}
