/*
 * Turns the argument list into a TCommandLine one argument at a time, stopping at the first one it
 * cannot place and recording why in Error.
 */
#include "shell/CommandLine.h"

namespace {

const std::string homeOption = "--home";

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine cmd;
    for (std::size_t i = 0; i < args.size() && cmd.Error.empty(); ++i) {
        const std::string& a = args[i];
        // rfind at position 0 is a prefix test, so "--home=x" matches, while "--homes" falls
        // through to the unknown-option case.
        if (a == homeOption || a.rfind(homeOption + "=", 0) == 0) {
            if (a != homeOption)
                cmd.Home = a.substr(homeOption.size() + 1);
            else if (i + 1 < args.size())
                cmd.Home = args[++i];
            // "--home=" and a bare "--home" as the last argument both leave Home empty and are
            // errors; a repeated --home keeps the last folder.
            if (cmd.Home.empty())
                cmd.Error = "option '--home' needs a folder";
        } else if (a == "--headless") {
            cmd.Headless = true;
        } else if (a == "--version") {
            cmd.ShowVersion = true;
        } else if (a == "--help") {
            cmd.ShowHelp = true;
        } else if (a == "--set-password") {
            cmd.SetPassword = true;
        } else if (a == "--check") {
            cmd.Check = true;
        } else if (a == "--json") {
            cmd.Json = true;
        } else if (a.rfind("-", 0) == 0) {
            cmd.Error = "unknown option '" + a + "'";
        } else {
            cmd.Error = "unexpected argument '" + a + "'";
        }
    }
    // Checked after the loop, so "--json --check" and "--check --json" are both accepted.
    if (cmd.Error.empty() && cmd.Json && !cmd.Check)
        cmd.Error = "option '--json' needs '--check'";
    return cmd;
}
