// vireya-devsim: the field devices of one serial line as Modbus RTU slaves.
#include "DeviceMap.h"
#include "SlaveServer.h"
#include "platform/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <modbus/modbus.h>
#include <optional>
#include <string>

namespace {

// Set only by the signal handler; the server reads it through a reference.
volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int)
{
    stopRequested = 1;
}

// Port and Map are required; an empty Writes means no write log.
struct TOptions {
    std::string Port, Map, Writes;
    int Speed = 9600;
    std::optional<std::chrono::milliseconds> Turnaround;
    TDeviceFaults Faults;
};

const char* const Usage =
    "usage: vireya-devsim --port PATH --map FILE [--writes FILE] [--speed N] [--turnaround MS]\n"
    "                     [--flip-bit SLAVE[:REGISTER]]... [--refuse-writes SLAVE]...\n"
    "Plays the Modbus RTU slaves of FILE on the serial device or pseudo-terminal PATH\n"
    "until SIGINT or SIGTERM. Replies start MS milliseconds (1 to 60000; default 3.5\n"
    "character times, at least 1 ms) after a request, their bytes one character apart.\n"
    "Map lines: slave register kind value [order],\n"
    "kind int16 or float32, value a number or sine(mean,amplitude,period_s)\n"
    "(float32 also nan, inf or -inf), order ABCD (default), CDAB, BADC or DCBA;\n"
    "# starts a comment.\n"
    "Misbehaving on purpose: --flip-bit flips a data bit of the slave's read replies\n"
    "(those covering REGISTER) and keeps the CRC of the true reply; --refuse-writes\n"
    "answers the slave's writes with exception 4 and keeps nothing.\n";

// The whole text must be a decimal number in [low, high]: "12x", "" and out-of-range or
// overflowing input fail and leave `value` unchanged; strtol still accepts leading spaces and a
// sign.
bool ParseInteger(const std::string& text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno != 0 || number < low || number > high)
        return false;
    value = static_cast<int>(number);
    return true;
}

// "SLAVE" or "SLAVE:REGISTER"; a slave alone stands for any register (-1).
bool ParseFlip(const std::string& text, std::pair<int, int>& flip)
{
    // Without a colon substr takes the whole text; "3:40" gives (3, 40), "3" gives (3, -1) and
    // "3:" fails on the empty register.
    const auto colon = text.find(':');
    flip.second = -1;
    return ParseInteger(text.substr(0, colon), 1, 247, flip.first) &&
           (colon == std::string::npos || ParseInteger(text.substr(colon + 1), 0, 65535, flip.second));
}

std::optional<TOptions> ParseArguments(int argc, char** argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help is honoured wherever it appears, before any later argument is checked.
        if (arg == "--help") {
            std::cout << Usage;
            std::exit(0);
        }
        // Every other option takes a value, so one left last without it fails; a repeated single
        // option keeps its last value.
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--port")
            o.Port = value;
        else if (arg == "--map")
            o.Map = value;
        else if (arg == "--writes")
            o.Writes = value;
        else if (arg == "--speed") {
            if (!ParseInteger(value, 1, 4000000, o.Speed))
                return std::nullopt;
        } else if (arg == "--turnaround") {
            int ms = 0;
            if (!ParseInteger(value, 1, 60000, ms))
                return std::nullopt;
            o.Turnaround = std::chrono::milliseconds(ms);
        } else if (arg == "--flip-bit") {
            std::pair<int, int> flip;
            if (!ParseFlip(value, flip))
                return std::nullopt;
            o.Faults.FlipBit.push_back(flip);
        } else if (arg == "--refuse-writes") {
            int slave = 0;
            if (!ParseInteger(value, 1, 247, slave))
                return std::nullopt;
            o.Faults.RefuseWrites.insert(slave);
        } else
            return std::nullopt;
    }
    if (o.Port.empty() || o.Map.empty())
        return std::nullopt;
    return o;
}

std::optional<TDeviceMap> LoadMap(const std::string& file)
{
    std::ifstream in(file);
    if (!in) {
        std::cerr << "vireya-devsim: cannot read map " << file << "\n";
        return std::nullopt;
    }
    try {
        auto map = TDeviceMap::Parse(in);
        // A map with no values is refused as well as a malformed one.
        if (map.Values().empty()) {
            std::cerr << "vireya-devsim: " << file << ": no register mapped\n";
            return std::nullopt;
        }
        return map;
    } catch (const EMapError& e) {
        std::cerr << "vireya-devsim: " << file << " line " << e.Line << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

// libmodbus knows only the classic speeds; the others are set afterwards.
modbus_t* OpenLine(const TOptions& o)
{
    // Framing is fixed at no parity, 8 data bits and 1 stop bit.
    modbus_t* ctx = modbus_new_rtu(o.Port.c_str(), o.Speed, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0) {
        std::cerr << "vireya-devsim: cannot open " << o.Port << ": " << modbus_strerror(errno)
                  << "\n";
        if (ctx)
            modbus_free(ctx);
        return nullptr;
    }
    platform::SetSerialSpeed(modbus_get_socket(ctx), static_cast<std::uint32_t>(o.Speed));
    // Bytes already waiting on the line are dropped before serving starts.
    modbus_flush(ctx);
    return ctx;
}

// The stop signals stay blocked except while the server waits for bytes, so
// none can slip in between a check and the wait.
sigset_t InstallStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // No SA_RESTART, so a blocking call the signal interrupts fails with EINTR instead of
    // resuming.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops, waitMask;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // The mask before blocking, minus the stop signals, becomes the mask ppoll waits under.
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    return waitMask;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = ParseArguments(argc, argv);
    if (!options) {
        std::cerr << Usage;
        return 2;
    }
    auto map = LoadMap(options->Map);
    if (!map)
        return 1;
    // Installed before the line opens: a stop signal arriving meanwhile stays pending and ends Run
    // at its first wait.
    const sigset_t waitMask = InstallStopSignals();
    modbus_t* ctx = OpenLine(*options);
    if (!ctx)
        return 1;
    // Made only now that the line is open, so that a script can wait for it.
    std::FILE* writes = nullptr;
    // Opened for appending, so earlier logs are kept.
    if (!options->Writes.empty() && !(writes = std::fopen(options->Writes.c_str(), "a"))) {
        std::cerr << "vireya-devsim: cannot append to " << options->Writes << ": "
                  << std::strerror(errno) << "\n";
        modbus_close(ctx);
        modbus_free(ctx);
        return 1;
    }
    std::cout << "vireya-devsim: " << options->Port << " at " << options->Speed << " baud, slaves";
    for (int slave : map->Slaves())
        std::cout << " " << slave;
    // std::endl flushes, so a script reading standard output sees the line as serving begins.
    std::cout << ", " << map->Values().size() << " values" << std::endl;
    bool lineKept = false;
    {
        // The inner scope frees the server's mappings and pipe before the context is closed and
        // freed.
        TSlaveServer server(*map, ctx, options->Speed, options->Turnaround, writes, options->Faults);
        lineKept = server.Run(waitMask, stopRequested);
    }
    if (!lineKept)
        std::cerr << "vireya-devsim: " << options->Port << ": the line went away\n";
    modbus_close(ctx);
    modbus_free(ctx);
    if (writes)
        std::fclose(writes);
    // 0 after a stop signal, 1 when the line went away; setup failures return 1 and bad arguments
    // 2.
    return lineKept ? 0 : 1;
}
