#include "config/IniFile.h"
#include "eventlog/DateTime.h"

#include "ChildProcess.h"
#include "ProgramCopy.h"
#include "TempFolder.h"
#include "UnusedPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

// The real program against a server that is not there: about 17 s of
// connection attempts, the failure in the log, AutoStart still 1 in the file
// while it runs, and 0 once SIGTERM has made it save on the way out.
TEST(HeadlessRun, DeadServerThenSigtermSavesAndExits)
{
    const TTempFolder folder("vireya_run");
    const fs::path home = folder.Path();
    const fs::path ini = home / "vireya.INI";
    // No system service is started and no start-up wait is taken.
    WriteFileText(ini, "[main]\nAutoStart=1\nNote=kept\n[MySQL]\nServiceName=vireya-test-none\n"
                       "StartTime=0\nComp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\n");
    const fs::path log = home / "LOG" / (FormatDateTime("yyyy_mm_dd", Now()) + ".log");

    TChildProcess vireya({ProgramCopy(VIREYA_BINARY), "--headless", "--home", home.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFileText(log).find("Не могу подключиться к MySQL cерверу.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string logText = ReadFileText(log);
    ASSERT_NE(logText.find("Не могу подключиться к MySQL cерверу."), std::string::npos) << logText;
    EXPECT_LT(logText.find("--> Запуск программы <---"),
              logText.find("Не могу подключиться к MySQL cерверу."));
    EXPECT_TRUE(TIniFile(ini).ReadBool("main", "AutoStart", false));

    vireya.Kill(SIGTERM);
    const TChildResult r = vireya.Wait(10000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const TIniFile saved(ini);
    EXPECT_FALSE(saved.ReadBool("main", "AutoStart", true));
    EXPECT_EQ(saved.ReadString("main", "Note", ""), "kept");
    EXPECT_EQ(saved.ReadInteger("main", "AverageLen", 0), 60);
}
