#include "config/IniFile.h"

#include "ChildProcess.h"
#include "ProgramCopy.h"
#include "TempFolder.h"
#include "UnusedPort.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

// The real headless program against a server that is not there: the
// connection attempts run without blocking the event loop, the failure is
// logged once per round of attempts, and SIGTERM, served within the round,
// saves the file with AutoStart as it was: a service that starts before its
// database server must still start acquisition once the server is there.
TEST(HeadlessRun, DeadServerKeepsAutoStartAndSigtermIsServedMidRound)
{
    const TTempFolder folder("vireya_run");
    const fs::path home = folder.Path();
    const fs::path ini = home / "vireya.INI";
    // No system service is started and no start-up wait is taken.
    WriteFileText(ini, "[main]\nAutoStart=1\nNote=kept\n[MySQL]\nServiceName=vireya-test-none\n"
                       "StartTime=0\nComp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\n");
    const auto logText = [&] { return EventLogText(home); };
    const std::string failure = "Не могу подключиться к MySQL cерверу.";
    const auto failures = [&] {
        const std::string text = logText();
        int count = 0;
        for (auto at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1))
            ++count;
        return count;
    };

    TChildProcess vireya({ProgramCopy(VIREYA_BINARY), "--headless", "--home", home.string()});
    ASSERT_TRUE(WaitUntil([&] { return failures() >= 1; }, 60000)) << logText();
    EXPECT_EQ(failures(), 1) << logText();
    EXPECT_LT(logText().find("--> Запуск программы <---"), logText().find(failure));
    // Into the second round of sixteen one-second attempts.
    ASSERT_FALSE(WaitUntil([&] { return failures() >= 2; }, 3000)) << logText();

    const auto stopped = std::chrono::steady_clock::now();
    vireya.Kill(SIGTERM);
    const TChildResult r = vireya.Wait(15000);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const TIniFile saved(ini);
    EXPECT_TRUE(saved.ReadBool("main", "AutoStart", false));
    EXPECT_EQ(saved.ReadString("main", "Note", ""), "kept");
    EXPECT_EQ(saved.ReadInteger("main", "AverageLen", 0), 60);
}
