#include "shell/LineCheck.h"

#include "eventlog/Utils.h"
#include "fieldbus/PortTimeouts.h"
#include "fieldbus/SignalRead.h"
#include "platform/Clock.h"
#include "platform/HomeDir.h"
#include "platform/ProcessList.h"
#include "signals/Calibration.h"
#include "signals/SignalModel.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Buses names the layout buses whose signals this port carries.
struct TLine {
    int Number;
    std::string Port;
    int Speed;
    std::vector<std::string> Buses;
};

// How a port that could not be opened stands.
struct TPortVerdict {
    TCheckStatus Status;
    std::string Text;
};

// Indexed by TSignalSet::Kind, 0 to 3.
const char* const kindNames[] = {"INT", "FLOAT", "LONG", "BIT"};

std::string Name(const TLine& line)
{
    return "line " + std::to_string(line.Number);
}

std::string Number(double value)
{
    char text[32];
    // Six significant digits: 12.3456789 prints "12.3457", and 1e-7 prints "1e-07".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

bool SameProgram(const std::string& executable)
{
    // Only file names are compared, so a service started from another path still counts as this
    // program.
    return SameText(fs::path(executable).filename().string(), platform::ExecutablePath().filename().string());
}

// A port locked by someone: this check itself (one device named for both
// lines), the running service, or another program.
TPortVerdict HeldPort(const std::string& path)
{
    if (const auto holder = platform::DeviceLocker(path)) {
        const std::string who = holder->Executable + " (pid " + std::to_string(holder->Pid) + ")";
        if (holder->Pid == getpid())
            return {TCheckStatus::Failed, "the same device as the other line"};
        if (SameProgram(holder->Executable))
            return {TCheckStatus::Warning, "held by the running service " + who + ": not opened here"};
        return {TCheckStatus::Failed, "held by another program, " + who + ": the service cannot open it"};
    }
    // No lock to go by: a program that only marks the port exclusive.
    if (CountProcesses(platform::ExecutablePath().string()) >= 2)
        return {TCheckStatus::Warning, "in use, most likely by the running service: not opened here"};
    return {TCheckStatus::Failed, "in use by another program: the service cannot open it"};
}

TPortVerdict OpenFailure(const TModBUS& bus, const std::string& path)
{
    using platform::SerialError;
    // The serial error left by the failed Open picks the verdict.
    switch (bus.Port.LastError()) {
    case SerialError::NotFound:
        return {TCheckStatus::Failed, "does not exist (an adapter unplugged, or a wrong name)"};
    case SerialError::InUse:
        return HeldPort(path);
    case SerialError::AccessDenied:
        return {TCheckStatus::Failed, "permission denied: the account needs the device's group (dialout)"};
    case SerialError::NotTerminal:
        return {TCheckStatus::Failed, "not a serial device"};
    default:
        // Any other error falls back to the bus's own error text.
        return {TCheckStatus::Failed, "cannot be opened: " + bus.LastError};
    }
}

void OpenPort(TCheckReport& report, const TLine& line, TModBUS& bus)
{
    const std::string path = platform::SerialDevicePath(line.Port);
    const std::string head = path + " at " + std::to_string(line.Speed) + " baud: ";
    // For an unsupported speed the port is never opened, so the bus stays unconnected and
    // CheckDevices later warns instead of reading.
    if (!TModBUS::SupportedSpeed(line.Speed)) {
        report.Failed(Name(line), head + "not a speed the lines support");
        return;
    }
    bus.PortName = line.Port;
    if (bus.Open(line.Speed)) {
        report.Ok(Name(line), head + "opened exclusively, 8N1");
        return;
    }
    const TPortVerdict verdict = OpenFailure(bus, path);
    // The status comes from the verdict: Warning for a port the service holds, Failed otherwise.
    report.Add(verdict.Status, Name(line), head + verdict.Text);
}

void ReportTimeouts(TCheckReport& report, const TLine& line)
{
    const fs::path file = TimeoutFilePath(line.Port);
    // The values are read even when the file is absent; the message then calls them the defaults.
    const platform::SerialTimeouts t = ReadTimeoutFile(file);
    const std::string values = "RInterval " + std::to_string(t.ReadInterval) + ", RMult " +
                               std::to_string(t.ReadMultiplier) + ", RConst " + std::to_string(t.ReadConstant) +
                               ", WMult " + std::to_string(t.WriteMultiplier) + ", WConst " +
                               std::to_string(t.WriteConstant) + " ms";
    std::error_code error;
    report.Ok(Name(line) + " time-outs", file.filename().string() +
                                             (fs::exists(file, error) ? ": " : " absent, the defaults: ") + values);
}

// In the order of a bus thread's pass.
std::vector<const TSignalSet*> ReadSignals(const TLine& line, const TSignalLayout& layout)
{
    std::vector<const TSignalSet*> signals;
    // Bus-major order: all signals of the first bus in layout order, then those of the next bus.
    for (const auto& bus : line.Buses)
        for (const auto& s : layout.Records)
            if (IsReadFor(s, bus))
                signals.push_back(&s);
    return signals;
}

std::string Where(const TSignalSet& s)
{
    // A Kind outside 0 to 3 is shown as FLOAT.
    const char* kind = s.Kind >= 0 && s.Kind <= 3 ? kindNames[s.Kind] : "FLOAT";
    return s.BusName + " slave " + std::to_string(s.DevNum) + ", register " + std::to_string(s.Addr) + ", " +
           kind + ": ";
}

void ReadDevices(TCheckReport& report, TModBUS& bus, const std::vector<const TSignalSet*>& signals)
{
    for (const TSignalSet* s : signals) {
        double raw = 0;
        // On success the raw value is shown together with its Interpolate result through the
        // signal's calibration.
        if (ReadSignalValue(bus, *s, raw))
            report.Ok(s->SignalName, Where(*s) + "raw " + Number(raw) + ", calibrated " +
                                         Number(Interpolate(raw, &s->Calibr)));
        else
            report.Failed(s->SignalName, Where(*s) + "\"" +
                                             (bus.LastError.empty() ? "CRC mismatch" : bus.LastError) +
                                             "\": no valid answer (device powered? slave address, line speed "
                                             "and wiring right?)");
        // The pause follows every read, failed or not, as between the reads of a pass.
        platform::Sleep(SignalReadPauseMs);
    }
}

void CheckDevices(TCheckReport& report, const TLine& line, const TSignalLayout* layout, TModBUS& bus)
{
    // A null layout means the database could not give one, so nothing is read.
    if (!layout) {
        report.Warning(Name(line), "not read: the signal layout needs the database");
        return;
    }
    const auto signals = ReadSignals(line, *layout);
    std::vector<std::string> names;
    for (const TSignalSet* s : signals)
        names.push_back(s->SignalName);
    // No signals is Ok even on a closed port; signals on a closed port are listed by name but not
    // read.
    if (signals.empty())
        report.Ok(Name(line), "no signals of " + Joined(line.Buses) + " to read");
    else if (!bus.Connected)
        report.Warning(Name(line), Joined(names) + ": not read, the port is not open here");
    else
        ReadDevices(report, bus, signals);
}

}  // namespace

void CheckLines(TCheckReport& report, const TConfig& config, const TSignalLayout* layout)
{
    report.Begin("lines");
    const TLine lines[] = {{1, config.JUMO_PortName, config.JUMO_PortSpeed, {"JUMO", "ITM22"}},
                           {2, config.TRM_PortName, config.TRM_PortSpeed, {"TRM202"}}};
    // Both ports stay open until the end, so that one device named for both
    // lines shows, and the devices are read as the bus threads find them.
    TModBUS buses[2];
    // Both ports are opened, and their time-outs reported, before any device is read.
    for (int i = 0; i < 2; ++i) {
        OpenPort(report, lines[i], buses[i]);
        ReportTimeouts(report, lines[i]);
    }
    report.Begin("devices");
    for (int i = 0; i < 2; ++i)
        CheckDevices(report, lines[i], layout, buses[i]);
}
