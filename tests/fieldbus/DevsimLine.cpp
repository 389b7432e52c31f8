/*
 * Runs the simulated line as two child processes in a temporary folder: socat links the master and
 * device pseudo-terminals, and vireya-devsim serves the map on the device end and logs every write
 * it receives to a file. The constructor writes the map and calls BringBack, which removes any old
 * links and write logs before starting both processes; the destructor takes the line down. A
 * restart first moves the current log into the earlier-writes file, so Writes keeps returning
 * every write since the line was last brought back.
 */
#include "DevsimLine.h"

#include "BusTestSupport.h"
#include "WaitUntil.h"

#include <csignal>
#include <stdexcept>

namespace {

// Throws instead of returning, so a constructor, BringBack or restart fails outright when the
// process never creates its path in time.
void AwaitPath(const std::filesystem::path& path, const char* what)
{
    if (!WaitUntil([&] { return std::filesystem::exists(path); }, 5000, 10))
        throw std::runtime_error(std::string(what) + " did not come up: " + path.string());
}

}  // namespace

TDevsimLine::TDevsimLine(const std::string& mapText, int speed, std::optional<int> turnaroundMs,
                         std::vector<std::string> faults)
    : Dir(UniqueFolderName("vireya-line")), Speed(speed), TurnaroundMs(turnaroundMs),
      Faults(std::move(faults))
{
    // The map must exist before BringBack, because the simulator is started with --map pointing at
    // this file.
    WriteFileText(MapFile(), mapText);
    BringBack();
}

TDevsimLine::~TDevsimLine()
{
    TakeDown();
}

std::string TDevsimLine::Writes() const
{
    // Either file may be absent, and an absent part counts as empty; the earlier writes come
    // first, so the text stays in the order the writes arrived.
    const bool restarted = std::filesystem::exists(EarlierWritesFile());
    const bool open = std::filesystem::exists(WritesFile());
    return (restarted ? ReadFileText(EarlierWritesFile()) : std::string()) +
           (open ? ReadFileText(WritesFile()) : std::string());
}

TChildResult TDevsimLine::TakeDown()
{
    TChildResult simulator;
    // Socat is ended first, since its two terminals vanish with it and the simulator then ends by
    // itself, so the simulator is only waited for, never signalled.
    if (Link) {
        Link->Kill(SIGTERM);
        Link->Wait(5000);
        Link.reset();
    }
    if (Simulator) {
        simulator = Simulator->Wait(5000);
        Simulator.reset();
    }
    // Stays a default TChildResult when no simulator was running.
    return simulator;
}

void TDevsimLine::BringBack()
{
    const auto master = Dir.Path() / "master", device = Dir.Path() / "device";
    // Old links are removed so that AwaitPath below waits for the new socat's links rather than
    // finding stale ones.
    std::filesystem::remove(master);
    std::filesystem::remove(device);
    // Removing the old writes file keeps StartSimulator's AwaitPath from being satisfied before
    // the new simulator has opened its line, and lets Writes start empty.
    std::filesystem::remove(WritesFile());
    std::filesystem::remove(EarlierWritesFile());
    Link = std::make_unique<TChildProcess>(std::vector<std::string>{
        "socat", "pty,raw,echo=0,link=" + master.string(), "pty,raw,echo=0,link=" + device.string()});
    AwaitPath(master, "socat");
    AwaitPath(device, "socat");
    StartSimulator();
}

void TDevsimLine::StartSimulator()
{
    std::vector<std::string> command{VIREYA_DEVSIM, "--port", (Dir.Path() / "device").string(),
                                     "--map", MapFile().string(),
                                     "--writes", WritesFile().string(),
                                     "--speed", std::to_string(Speed)};
    // Without a turnaround the switch is left out and the simulator uses its own default.
    if (TurnaroundMs) {
        command.push_back("--turnaround");
        command.push_back(std::to_string(*TurnaroundMs));
    }
    command.insert(command.end(), Faults.begin(), Faults.end());
    Simulator = std::make_unique<TChildProcess>(command);
    // The simulator creates its writes file once its line is open.
    AwaitPath(WritesFile(), "vireya-devsim");
}

void TDevsimLine::RestartSimulator(std::vector<std::string> faults)
{
    StopSimulator(SIGTERM);
    Faults = std::move(faults);
    // Writes returns the earlier writes plus the current ones, so rewriting the earlier file with
    // it appends the ending simulator's log; removing the current file then makes StartSimulator
    // wait for the new simulator's own file.
    WriteFileText(EarlierWritesFile(), Writes());
    std::filesystem::remove(WritesFile());
    StartSimulator();
}

TChildResult TDevsimLine::StopSimulator(int signal)
{
    // Needs a running simulator, because Simulator is dereferenced without a check; after TakeDown
    // or an earlier StopSimulator it is empty.
    Simulator->Kill(signal);
    auto result = Simulator->Wait(5000);
    Simulator.reset();
    return result;
}

void TDevsimLine::SignalSimulator(int signal)
{
    Simulator->Kill(signal);
}
