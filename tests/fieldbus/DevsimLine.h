#pragma once
#include "ChildProcess.h"
#include "TempFolder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One simulated serial line: two linked pseudo-terminals (socat) with
// vireya-devsim serving `mapText` on one end. The other end is the port a
// master opens; it keeps its path when the line is taken down and brought
// back, as a USB adapter's device does. The devices answer after the
// simulator's default turnaround unless `turnaroundMs` is given; `faults`
// are the simulator's switches that make its devices misbehave.
class TDevsimLine {
public:
    explicit TDevsimLine(const std::string& mapText, int speed = 9600,
                         std::optional<int> turnaroundMs = std::nullopt,
                         std::vector<std::string> faults = {});
    ~TDevsimLine();

    std::string MasterPort() const { return (Dir.Path() / "master").string(); }
    std::filesystem::path MapFile() const { return Dir.Path() / "line.map"; }
    std::string Writes() const;

    // The line vanishes: socat ends, both terminals go, and so the simulator
    // ends; how it ended is returned.
    TChildResult TakeDown();
    void BringBack();
    // Ends the simulator with a signal and reports how it ended.
    TChildResult StopSimulator(int signal);
    // Sends a signal to the simulator without waiting (SIGSTOP silences the
    // devices, SIGCONT brings them back).
    void SignalSimulator(int signal);
    // The simulator starts again with other `faults` on the same line, which
    // stays open, its writes file kept.
    void RestartSimulator(std::vector<std::string> faults);

private:
    void StartSimulator();

    std::filesystem::path WritesFile() const { return Dir.Path() / "writes.txt"; }
    // The writes of the simulators before the last restart, appended.
    std::filesystem::path EarlierWritesFile() const { return Dir.Path() / "writes-earlier.txt"; }

    TTempFolder Dir;
    int Speed;
    std::optional<int> TurnaroundMs;
    std::vector<std::string> Faults;
    std::unique_ptr<TChildProcess> Link, Simulator;
};
