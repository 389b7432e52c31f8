// Our Modbus master against libmodbus's, reading the same registers of the
// same vireya-devsim slave over a linked pseudo-terminal pair; then what a
// silent slave and a vanished line cost in time and CPU.
//   bench_modbus [exchanges] [silent-seconds]
#include "BusTestSupport.h"
#include "DevsimLine.h"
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

// Milliseconds of each of `count` calls, less `offset`; a failed call aborts.
std::vector<double> Time(int count, double offset, const std::function<bool()>& call)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!call())
            throw std::runtime_error("exchange " + std::to_string(i) + " failed");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                     - offset);
    }
    return ms;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void PrintRow(const char* name, const TStats& s)
{
    std::printf("  %-34s %8.3f %8.3f %8.3f %8.3f\n", name, s.Median, s.Mean, s.P95, s.Max);
}

modbus_t* LibmodbusMaster(const TDevsimLine& line, int speed)
{
    modbus_t* ctx = modbus_new_rtu(line.MasterPort().c_str(), speed, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0)
        throw std::runtime_error(std::string("libmodbus: ") + modbus_strerror(errno));
    modbus_set_slave(ctx, 1);
    return ctx;
}

void CompareMasters(int speed, int exchanges)
{
    TDevsimLine line(Map, speed);
    TModBUS bus;
    bus.PortName = line.MasterPort();
    if (!bus.Open(speed))
        throw std::runtime_error("open: " + bus.LastError);
    float f = 0;
    std::int32_t i = 0;
    const auto oursFloat = Summarise(Time(exchanges, PauseMs, [&] { return bus.ReadFloat(53, f); }));
    const auto oursInt = Summarise(Time(exchanges, PauseMs, [&] { return bus.ReadInt(35, i); }));
    bus.Close();

    modbus_t* ctx = LibmodbusMaster(line, speed);
    std::uint16_t words[2];
    const auto libFloat =
        Summarise(Time(exchanges, 0, [&] { return modbus_read_registers(ctx, 53, 2, words) == 2; }));
    const auto libInt =
        Summarise(Time(exchanges, 0, [&] { return modbus_read_registers(ctx, 35, 1, words) == 1; }));
    modbus_close(ctx);
    modbus_free(ctx);

    const std::string title =
        std::to_string(speed) + " baud, " + std::to_string(exchanges) + " exchanges each (ms)";
    std::printf("\n  %-34s %8s %8s %8s %8s\n", title.c_str(), "median", "mean", "p95", "max");
    PrintRow("ours ReadFloat, less the 40 ms pause", oursFloat);
    PrintRow("libmodbus, 2 registers", libFloat);
    std::printf("  %-34s %8.3f %8.3f\n", "ratio ours/libmodbus", oursFloat.Median / libFloat.Median,
                oursFloat.Mean / libFloat.Mean);
    PrintRow("ours ReadInt, less the 40 ms pause", oursInt);
    PrintRow("libmodbus, 1 register", libInt);
    std::printf("  %-34s %8.3f %8.3f\n", "ratio ours/libmodbus", oursInt.Median / libInt.Median,
                oursInt.Mean / libInt.Mean);
}

// ReadFloat calls that all fail, for `seconds`: their wall time each and the
// CPU the calling thread spent.
void FailingRun(const char* what, TModBUS& bus, double seconds)
{
    std::vector<double> ms;
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    float f = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const auto t0 = Clock::now();
        bus.ReadFloat(53, f);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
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
        for (int speed : {9600, 115200})
            CompareMasters(speed, exchanges);
        FailureCosts(silentSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_modbus: %s\n", e.what());
        return 1;
    }
    return 0;
}
