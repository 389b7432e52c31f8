#include "acquisition/ReceptionService.h"
#include "config/Config.h"
#include "config/IniFile.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/HomeDir.h"
#include "platform/ServiceStart.h"
#include "shell/CommandLine.h"
#include "shell/MetricsStart.h"
#include "shell/QuitOnSignals.h"
#include "shell/ServiceCheck.h"
#include "shell/SetPassword.h"
#include "shell/WindowModule.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

constexpr int usageError = 2;

const char* const usage =
    "Usage: vireya [OPTION]...\n"
    "The data reception service: reads the field devices, stores their values\n"
    "in MySQL and keeps an event log.\n"
    "\n"
    "  --home DIR      folder of vireya.INI, the LOG folder and the port timeout\n"
    "                  files (default: the program's folder)\n"
    "  --headless      run without a window; SIGINT or SIGTERM stops the service\n"
    "  --set-password  read one line from standard input and store it, enciphered,\n"
    "                  as the MySQL password in vireya.INI of the home folder\n"
    "  --check         check the configuration, database, serial lines, devices\n"
    "                  and LOG folder as the service would meet them, print a\n"
    "                  report and change nothing; exit status 1 when a check failed\n"
    "  --json          with --check: the report as one JSON object\n"
    "  --version       print the program name and version, then exit\n"
    "  --help          print this help, then exit\n";

// Another instance of this program (by executable name) already runs.
bool AnotherInstanceRuns()
{
    return CountProcesses(platform::ExecutablePath().string()) >= 2;
}

// A FIFO or a folder in the place of vireya.INI would hang or fail every
// read of it; the start is refused with the reason.
void RefuseIrregularIni()
{
    std::error_code error;
    const auto status = std::filesystem::status(IniFilePath(), error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw std::runtime_error("the configuration file '" + IniFilePath().string() +
                                 "' is not a regular file");
}

// Starts the database server's system service and gives it StartTime seconds.
// A name that begins with "-" would reach the service manager as an option.
void StartDatabaseService()
{
    const TIniFile ini(IniFilePath());
    const std::string name = ini.ReadString("MySQL", "ServiceName", "mysql").substr(0, 99);
    if (name.rfind('-', 0) == 0)
        AddEvent(TEventLevel::Warning, "Имя службы MySQL \"" + name + "\" начинается с \"-\": служба не запускается.");
    else if (platform::RunAsSystemUnit())
        AddEvent(TEventLevel::Info, "Служба MySQL \"" + name + "\" не запускается из-под systemd: блок vireya.service "
                                    "запускается после mariadb.service.");
    else
        platform::StartSystemService(name);
    const int startTime = ini.ReadInteger("MySQL", "StartTime", 10);
    if (startTime > 0)
        platform::Sleep(static_cast<std::uint32_t>(startTime) * 1000);
}

// The window's entry unless asked not to run one, or no display can be
// opened, or the window module cannot be loaded; that is said once, on
// standard error and in the event log. Only here is the module loaded, so a
// headless run never maps the toolkit's GUI libraries.
TWindowMain WindowToRun(bool headless)
{
    if (headless)
        return nullptr;
    std::string why;
    const TWindowMain window = platform::DisplayAvailable(why) ? LoadWindowModule(why) : nullptr;
    if (!window) {
        std::cerr << "vireya: " << why << "; running headless\n";
        AddEvent(TEventLevel::Warning, "Окно не открыто (" + why + "), служба работает без окна.");
    }
    return window;
}

int RunService(int argc, char** argv, bool headless)
{
    if (AnotherInstanceRuns()) {
        std::cerr << "vireya: another instance of this program is running; this one exits\n";
        return 0;
    }
    std::error_code error;
    std::filesystem::current_path(platform::HomeDir(), error);
    if (error)
        throw std::runtime_error("cannot enter the home folder '" + platform::HomeDir().string() +
                                 "': " + error.message());
    RefuseIrregularIni();
    StartDatabaseService();
    if (const TWindowMain window = WindowToRun(headless))
        return window(argc, argv);
    QCoreApplication app(argc, argv);
    TQuitOnSignals quitOnSignals;
    TReceptionService service({.Headless = true, .LogStarted = true});
    AddEvent(TEventLevel::Info, "--> Запуск программы <---");
    const auto metrics = StartMetricsEndpoint(service);
    service.StartUp();
    app.exec();
    service.Exit(TExitReason::Signal);
    return 0;
}

// A start that fails must not look like a clean stop to a service manager:
// the reason goes to standard error and the event log, and the status is 1.
int RunServiceOrReport(int argc, char** argv, bool headless)
{
    try {
        return RunService(argc, argv, headless);
    } catch (const std::exception& e) {
        std::cerr << "vireya: " << e.what() << "\n";
        AddEvent(TEventLevel::Error, std::string("Ошибка запуска: ") + e.what());
    } catch (...) {
        std::cerr << "vireya: the start failed\n";
        AddEvent(TEventLevel::Error, "Ошибка запуска");
    }
    DrainEventLog(EventFIFO(), true, nullptr);
    return 1;
}

// Makes `home` the home folder; false (with a message) when it is no folder.
bool UseHome(const std::string& home)
{
    if (home.empty())
        return true;
    if (!std::filesystem::is_directory(home)) {
        std::cerr << "vireya: the home folder '" << home << "' does not exist\n";
        return false;
    }
    platform::SetHomeDir(home);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const TCommandLine cmd = ParseCommandLine({argv + 1, argv + argc});
    if (!cmd.Error.empty()) {
        std::cerr << "vireya: " << cmd.Error << "\nTry 'vireya --help'.\n";
        return usageError;
    }
    if (cmd.ShowHelp) {
        std::cout << usage;
        return 0;
    }
    if (cmd.ShowVersion) {
        std::cout << "vireya " VIREYA_VERSION "\n";
        return 0;
    }
    if (!UseHome(cmd.Home))
        return usageError;
    if (cmd.SetPassword)
        return SetPasswordFromInput(std::cin, std::cout, std::cerr);
    if (cmd.Check)
        return RunServiceCheck(cmd.Json, std::cout);
    return RunServiceOrReport(argc, argv, cmd.Headless);
}
