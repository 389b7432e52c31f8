#pragma once
#include "ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

// The vireya program, run headless in a home folder. The program refuses to
// run twice under one executable name on the machine, and other test runs
// start `vireya` too; so each test process runs a copy of the program under a
// name of its own.
class TServiceProcess {
public:
    explicit TServiceProcess(std::filesystem::path home);

    static const std::string& Program();
    // From here on this service runs a copy of the program in its home folder:
    // two services of one test (two plants) then run, and set their passwords,
    // under names of their own, as on machines of their own.
    void UseOwnCopy();

    // Stores the MySQL password in vireya.INI the way an operator does.
    void SetPassword(const std::string& password) const;
    void Start();
    // Starts the program with a command line of the caller's.
    void Start(const std::vector<std::string>& argv);
    // Starts the program as Start() does, through the command `prefix` (a
    // program that runs the rest of its command line, such as env).
    void StartUnder(const std::vector<std::string>& prefix);
    // Sends `signal` and waits up to `timeoutMs` for the program to end.
    TChildResult Stop(int signal, int timeoutMs);
    // Starts one more instance in the same home and waits for its end.
    TChildResult RunSecondInstance(int timeoutMs) const;

    bool Running() const;
    // The process id while it runs; -1 before the start and after the end.
    pid_t Id() const { return Process ? Process->Id() : -1; }
    // CPU seconds (user and system) the running program has used so far.
    double CpuSeconds() const;
    // The event log of the run, all its day files.
    std::string LogText() const;
    // The event log holds `text`.
    bool Logged(const std::string& text) const;
    // Lines of the event log that hold `text`.
    int CountLogged(const std::string& text) const;
    // The number right after `text` in the first line that holds it; -1 when none does.
    long long NumberLoggedAfter(const std::string& text) const;

private:
    std::vector<std::string> Arguments() const;

    std::filesystem::path Home;
    std::string Executable = Program();
    std::unique_ptr<TChildProcess> Process;
};
