// The headless service as a service manager runs it: a database server that
// comes up after the program, a thread stuck in a long exchange at exit, and
// a start that fails.
#include "HttpGet.h"
#include "Plant.h"

#include "ChildProcess.h"
#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

namespace {

using namespace std::chrono_literals;

const char* const LoadRow = "Программа контроля загружена.|";
const char* const EndRow = "<<< Поток управления остановлен. >>>|СЛУЖБА ПРИЕМА";
const char* const ConnectFailure = "Не могу подключиться к MySQL cерверу.";

long CountOf(const std::vector<std::string>& rows, const std::string& row)
{
    return std::count(rows.begin(), rows.end(), row);
}

// The plant's server boots slower than the program: the service keeps
// trying, and once the server answers it loads and starts acquisition by
// itself, with one load row in the journal for its one start.
TEST(HeadlessService, StartsAcquisitionOnceTheServerComesUp)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Server.Stop();
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(ConnectFailure); }, 40000))
        << plant.Service.LogText();
    plant.Server.Start();

    EXPECT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 40000)) << plant.Service.LogText();
    EXPECT_TRUE(plant.Service.Logged("->> Автозапуск контроля аппаратуры <<--"));
    EXPECT_EQ(CountOf(plant.Journal(), LoadRow), 1) << ::testing::PrintToString(plant.Journal());

    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
    EXPECT_TRUE(TIniFile(plant.Home.Path() / "vireya.INI").ReadBool("main", "AutoStart", false));
}

// A series of the service's metrics endpoint; -1 while it does not answer.
double Metric(int port, const std::string& series)
{
    int status = 0;
    const std::string body = HttpGet(port, "/metrics", status);
    const auto at = body.find("\n" + series + " ");
    return status == 200 && at != std::string::npos ? std::stod(body.substr(at + series.size() + 2)) : -1;
}

// A time-out file with a minute-long read wait and a device that never
// answers keep bus thread A inside one exchange far longer than any exit may
// take. The process ends without freeing what the thread uses, with the
// settings saved and the journal's end row written.
TEST(HeadlessService, ThreadStuckInAnExchangeDoesNotHoldTheExit)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    const int metricsPort = UnusedTcpPort();
    plant.Metrics["MetricsListen"] = "127.0.0.1:" + std::to_string(metricsPort);
    plant.Db().Execute("insert into `signal` values ('JUMO', 'AA_SILENT', 9, 1, 1, 1, 0, 'READ')");
    const std::string bareName = std::filesystem::path(plant.Line1.MasterPort()).filename().string();
    WriteFileText(plant.Home.Path() / (bareName + "SET.INI"), "[timeouts]\nRConst=60000\n");
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged("->> Автозапуск контроля аппаратуры <<--"); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(plant.Journal(), ">>> Запуск потока управления. <<<|СЛУЖБА ПРИЕМА") == 1; }, 15000));
    // Thread A began its first pass, and thread B, started after it, made two
    // passes meanwhile: A sits in the silent device's exchange.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Metric(metricsPort, "vireya_device_polls_total{device=\"jumo\"}") >= 1 &&
                   Metric(metricsPort, "vireya_device_polls_total{device=\"trm202\"}") >= 2;
        },
        15000));

    const auto stopped = std::chrono::steady_clock::now();
    const TChildResult end = plant.Service.Stop(SIGTERM, 30000);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 15s);
    EXPECT_FALSE(end.TimedOut);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
    const auto journal = plant.Journal();
    EXPECT_EQ(CountOf(journal, EndRow), 1) << ::testing::PrintToString(journal);
    EXPECT_EQ(CountOf(journal, "...Завершение работы перед выгрузкой Windows...|"), 1);
    EXPECT_TRUE(plant.Service.Logged("Потоки приема не завершились")) << plant.Service.LogText();
    EXPECT_EQ(TIniFile(plant.Home.Path() / "vireya.INI").ReadInteger("main", "AverageLen", 0), 60);
}

// A start that fails (here a home folder the service account may not enter)
// says why on standard error and ends with status 1, so that a service
// manager sees a failure and not a clean stop.
TEST(HeadlessService, FailedStartSaysWhyAndEndsWithStatusOne)
{
    const TTempFolder home("vireya_closed_home");
    const std::string program = TServiceProcess::Program();
    std::filesystem::permissions(std::filesystem::path(program).parent_path(), std::filesystem::perms(0755));
    std::filesystem::permissions(home.Path(), std::filesystem::perms(0700));
    const TChildResult r = RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program,
                                       "--headless", "--home", home.Path().string()},
                                      {}, 30000);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("vireya: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(home.Path().string()), std::string::npos) << r.Err;
}

}  // namespace
