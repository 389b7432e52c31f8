// vireya-plc: one exchange with a Vision PLC or a DCON module from the shell.
#include "components/Icplink.h"
#include "components/Visionlink.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Usage goes to standard output for --help and to standard error after a refused command line.
const char* const Usage =
    "usage: vireya-plc --port DEV [--speed N] --vision [--unit N] COMMAND\n"
    "       vireya-plc --port DEV [--speed N] --dcon COMMAND\n"
    "Sends COMMAND once on the serial device DEV (a bare name means /dev/NAME) and\n"
    "prints the answer: for a Vision PLC (default 57600 baud, unit 1) COMMAND is the\n"
    "command proper, e.g. RW000001, framed with the unit number and checksum, and the\n"
    "answer's data part is printed; for a DCON module (default 9600 baud) COMMAND,\n"
    "e.g. '$012', goes out as given and the answer line is printed. The DCON link\n"
    "reads its time-outs from comport.ini in the working folder when there is one.\n";

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadCommandLine = 2;

// The optionals tell an absent option from a given one, so an absent speed or unit leaves the
// link's default in place.
struct TOptions {
    std::string Port;
    std::optional<std::int32_t> Speed;
    std::optional<std::int32_t> Unit;
    bool Vision = false;
    bool Dcon = false;
    // Every non-option word is collected, and the count is checked after parsing.
    std::vector<std::string> Commands;
};

// The whole text must be a decimal number from 0 to max.
bool ParseNumber(const std::string& text, std::int32_t max, std::int32_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value >= 0 && value <= max;
}

// The reason the command line is refused, or nothing.
std::optional<std::string> Parse(const std::vector<std::string>& args, TOptions& o)
{
    // Options may come in any order; for example, "--port ttyS0 --vision RW000001" sets the port
    // and the Vision flag and collects one command.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--vision" || arg == "--dcon") {
            (arg == "--vision" ? o.Vision : o.Dcon) = true;
            continue;
        }
        if (arg != "--port" && arg != "--speed" && arg != "--unit") {
            // Any other word starting with "--" is refused rather than taken as a command.
            if (arg.rfind("--", 0) == 0)
                return "unknown option '" + arg + "'";
            o.Commands.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return arg + " needs a value";
        // The value word is consumed here, so it is never read as a command.
        const std::string& value = args[++i];
        std::int32_t n = 0;
        if (arg == "--port")
            o.Port = value;
        else if (!ParseNumber(value, arg == "--speed" ? 4000000 : 255, n))
            return arg + " takes a whole number" + (arg == "--unit" ? " from 0 to 255" : "") + ", not '" + value + "'";
        else
            (arg == "--speed" ? o.Speed : o.Unit) = n;
    }
    // These checks run after the loop, so they see every option regardless of order.
    if (o.Port.empty())
        return std::string("--port is missing");
    // This refuses both flags given together and neither flag given.
    if (o.Vision == o.Dcon)
        return std::string("give one of --vision and --dcon");
    if (o.Dcon && o.Unit)
        return std::string("--unit belongs to --vision");
    if (o.Commands.size() != 1)
        return std::string("give one COMMAND");
    return std::nullopt;
}

// Opens the link's port with the options; the link's Status tells why not.
bool Connect(TSerialLink& link, const TOptions& o)
{
    // The speed is applied only when given.
    link.SetPortName(o.Port);
    if (o.Speed)
        link.SetSpeed(*o.Speed);
    link.SetActive(true);
    return link.GetActive();
}

// On failure the link's status goes to standard error with exit 1; otherwise the answer is
// printed, and a failed flush also gives 1.
int Report(const TSerialLink& link, bool ok, const std::string& answer)
{
    if (!ok) {
        std::cerr << "vireya-plc: " << link.GetStatus() << "\n";
        return Failed;
    }
    std::cout << answer << "\n";
    return std::cout.flush() ? Done : Failed;
}

int RunVision(const TOptions& o)
{
    TVisionLink link;
    link.SetUnitID(o.Unit.value_or(1));
    link.SetCommandLine(o.Commands[0]);
    std::string data;
    // Because && short-circuits, no query is sent when the port does not open.
    const bool ok = Connect(link, o) && link.GetQueryRez(data);
    return Report(link, ok, data);
}

int RunDcon(const TOptions& o)
{
    TICPLink link;
    link.SetCmdString(o.Commands[0]);
    std::string answer;
    const bool ok = Connect(link, o) && link.SendCommand(answer);
    return Report(link, ok, answer);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help is honoured only as the sole argument.
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << Usage;
        return Done;
    }
    TOptions options;
    if (const auto refused = Parse(args, options)) {
        std::cerr << "vireya-plc: " << *refused << "\n" << Usage;
        return BadCommandLine;
    }
    // Parse has already made sure exactly one of Vision and Dcon is set.
    return options.Vision ? RunVision(options) : RunDcon(options);
}
