#pragma once
#include <string>
#include <vector>

// What the command line of vireya asks for.
struct TCommandLine {
    std::string Home;  // empty: the program's folder
    bool Headless = false;
    bool ShowVersion = false;
    bool ShowHelp = false;
    bool SetPassword = false;
    // The commissioning report instead of the service; Json prints it as JSON.
    bool Check = false;
    bool Json = false;
    // Set when the arguments are not understood; the program then exits 2.
    std::string Error;
};

// `args` without the program name. Accepts "--home DIR" and "--home=DIR";
// "--json" only with "--check".
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
