/*
 * Wraps one run of the program as a child process. The program path, either the shared one or an
 * own copy in the home folder, and the home folder make the command line; Start and its variants
 * create the TChildProcess, and Stop signals it and waits. Running and CpuSeconds read
 * /proc/PID/stat of the child. The log queries all go through LogText, which reads the event log
 * under the home folder afresh on each call. UseOwnCopy must come before Start or SetPassword to
 * take effect, and Stop needs a prior start.
 */
#include "ServiceProcess.h"

#include "ProgramCopy.h"
#include "TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Thirty seconds for the password-setting run to end.
constexpr int setPasswordTimeoutMs = 30000;

// Fields of /proc/PID/stat after the command name: state first, then
// utime and stime at positions 12 and 13 counted from it.
struct TProcStat {
    char State = 0;
    unsigned long long Ticks = 0;
};

TProcStat ReadProcStat(pid_t pid)
{
    TProcStat stat;
    const std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    // The last ')' closes the command name, which may itself hold spaces or ')'; text without one,
    // such as an empty read, leaves State 0 and Ticks 0.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return stat;
    // Skipping ") " makes field 0 the state, so utime and stime are fields 11 and 12, and the loop
    // stops after field 12.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 0; fields >> field && i <= 12; ++i) {
        if (i == 0)
            stat.State = field[0];
        else if (i == 11 || i == 12)
            stat.Ticks += std::stoull(field);
    }
    return stat;
}

}  // namespace

TServiceProcess::TServiceProcess(fs::path home)
    : Home(std::move(home))
{
}

const std::string& TServiceProcess::Program()
{
    return ProgramCopy(VIREYA_BINARY);
}

void TServiceProcess::UseOwnCopy()
{
    const fs::path copy = Home / "vireya-own";
    CopyProgram(Program(), copy);
    // Later calls to Arguments and SetPassword use the copy; a run already started keeps its
    // program.
    Executable = copy.string();
}

std::vector<std::string> TServiceProcess::Arguments() const
{
    return {Executable, "--headless", "--home", Home.string()};
}

void TServiceProcess::SetPassword(const std::string& password) const
{
    // The password goes to the child's stdin with a newline after it; a nonzero exit throws with
    // the child's stderr.
    const TChildResult r =
        RunProcess({Executable, "--home", Home.string(), "--set-password"}, password + "\n",
                   setPasswordTimeoutMs);
    if (r.ExitCode != 0)
        throw std::runtime_error("vireya --set-password failed: " + r.Err);
}

void TServiceProcess::Start()
{
    Start(Arguments());
}

void TServiceProcess::Start(const std::vector<std::string>& argv)
{
    Process = std::make_unique<TChildProcess>(argv);
}

void TServiceProcess::StartUnder(const std::vector<std::string>& prefix)
{
    std::vector<std::string> argv = prefix;
    const std::vector<std::string> own = Arguments();
    // The prefix comes first, e.g. {"env", "X=1"} gives env X=1 <program> --headless --home
    // <home>.
    argv.insert(argv.end(), own.begin(), own.end());
    Start(argv);
}

TChildResult TServiceProcess::Stop(int signal, int timeoutMs)
{
    // Dereferences Process, so a Start must come first.
    Process->Kill(signal);
    return Process->Wait(timeoutMs);
}

TChildResult TServiceProcess::RunSecondInstance(int timeoutMs) const
{
    return RunProcess(Arguments(), {}, timeoutMs);
}

bool TServiceProcess::Running() const
{
    if (!Process || Process->Id() < 0)
        return false;
    // A state of 0 means the stat text could not be parsed; 'Z' is a child that has ended but has
    // not been reaped.
    const char state = ReadProcStat(Process->Id()).State;
    return state != 0 && state != 'Z';
}

double TServiceProcess::CpuSeconds() const
{
    if (!Process || Process->Id() < 0)
        return 0;
    // Converts clock ticks to seconds, e.g. 250 ticks at 100 ticks per second give 2.5.
    return static_cast<double>(ReadProcStat(Process->Id()).Ticks) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every day file of the run, oldest first: a run may cross midnight.
std::string TServiceProcess::LogText() const
{
    return EventLogText(Home);
}

bool TServiceProcess::Logged(const std::string& text) const
{
    return LogText().find(text) != std::string::npos;
}

long long TServiceProcess::NumberLoggedAfter(const std::string& text) const
{
    const std::string log = LogText();
    const std::size_t at = log.find(text);
    // atoll skips leading blanks and reads the digits right after the text, e.g. "записей: 12."
    // searched for "записей: " gives 12; no digits there gives 0.
    return at == std::string::npos ? -1 : std::atoll(log.c_str() + at + text.size());
}

int TServiceProcess::CountLogged(const std::string& text) const
{
    std::istringstream lines(LogText());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}
