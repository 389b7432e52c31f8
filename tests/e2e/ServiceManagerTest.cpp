// The unit file's command line under a stand-in for systemd: a notify socket
// of the test's own and a watchdog period in the environment.
#include "Plant.h"

#include "TakenPort.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The words of ExecStart in packaging/vireya.service.
std::vector<std::string> UnitCommandLine()
{
    std::istringstream unit(ReadFileText(SourcePath("packaging/vireya.service")));
    for (std::string line; std::getline(unit, line);)
        if (line.rfind("ExecStart=", 0) == 0) {
            std::istringstream words(line.substr(10));
            std::vector<std::string> argv;
            for (std::string word; words >> word;)
                argv.push_back(word);
            return argv;
        }
    return {};
}

using TClock = std::chrono::steady_clock;

// A datagram socket where the service manager's notices arrive, each noted
// with the moment it was read.
class TNotifySocket {
public:
    explicit TNotifySocket(const std::filesystem::path& path)
        : Fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the notify socket " + path.string());
    }
    ~TNotifySocket() { close(Fd); }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    // Every notice received so far, one per datagram.
    const std::vector<std::string>& Notices()
    {
        char buffer[512];
        for (ssize_t n; (n = recv(Fd, buffer, sizeof buffer, 0)) > 0;) {
            Received.emplace_back(buffer, static_cast<std::size_t>(n));
            Moments.push_back(TClock::now());
        }
        return Received;
    }
    long Count(const std::string& notice)
    {
        const auto& all = Notices();
        return std::count(all.begin(), all.end(), notice);
    }
    // The longest time without `notice` from `since` until now.
    TClock::duration LongestGap(const std::string& notice, TClock::time_point since)
    {
        Notices();
        TClock::duration longest{};
        for (std::size_t i = 0; i < Received.size(); ++i)
            if (Received[i] == notice && Moments[i] >= since) {
                longest = std::max(longest, Moments[i] - since);
                since = Moments[i];
            }
        return std::max(longest, TClock::now() - since);
    }

private:
    int Fd;
    std::vector<std::string> Received;
    std::vector<TClock::time_point> Moments;
};

// The unit's command line for `plant`'s home and program.
std::vector<std::string> UnitCommandLine(const TPlant& plant)
{
    std::vector<std::string> argv = UnitCommandLine();
    argv.front() = TServiceProcess::Program();
    const auto home = std::find(argv.begin(), argv.end(), "--home");
    if (home != argv.end() && home + 1 != argv.end())
        *(home + 1) = plant.Home.Path().string();
    return argv;
}

TEST(ServiceManager, UnitCommandLineNotifiesReadyWatchdogAndStopping)
{
    std::vector<std::string> argv = UnitCommandLine();
    ASSERT_GE(argv.size(), 3u);
    const auto home = std::find(argv.begin(), argv.end(), "--home");
    ASSERT_NE(home, argv.end());
    ASSERT_NE(home + 1, argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--headless"), argv.end());

    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    TNotifySocket notices(plant.Home.Path() / "notify.sock");
    setenv("NOTIFY_SOCKET", (plant.Home.Path() / "notify.sock").c_str(), 1);
    // One second: a notice at least every quarter of it, from the timer while
    // acquisition is stopped and from the control loop while it runs.
    setenv("WATCHDOG_USEC", "1000000", 1);
    setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
    plant.WriteIni();
    plant.Service.Start(UnitCommandLine(plant));

    ASSERT_TRUE(WaitUntil([&] { return notices.Count("READY=1") >= 1; }, 30000)) << plant.Service.LogText();
    EXPECT_GE(notices.Count("WATCHDOG=1"), 1);
    ASSERT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 30000)) << plant.Service.LogText();
    const long beats = notices.Count("WATCHDOG=1");
    EXPECT_TRUE(WaitUntil([&] { return notices.Count("WATCHDOG=1") >= beats + 4; }, 5000));
    EXPECT_EQ(notices.Count("STOPPING=1"), 0);
    // The unit's sandbox could not start the database service; the unit is
    // ordered after it instead, and the log says so once.
    EXPECT_EQ(plant.Service.CountLogged("Служба MySQL \"vireya-e2e-none\" не запускается из-под systemd"), 1)
        << plant.Service.LogText();

    const TChildResult end = plant.Service.Stop(SIGTERM, 15000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
    EXPECT_EQ(notices.Count("STOPPING=1"), 1);
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("INVOCATION_ID");
}

// The unit's command line under a watchdog of 16 s, with a database server
// that takes connections and never answers.
class HungServer : public ::testing::Test {
protected:
    HungServer()
    {
        setenv("NOTIFY_SOCKET", (Plant.Home.Path() / "notify.sock").c_str(), 1);
        setenv("WATCHDOG_USEC", "16000000", 1);
    }
    ~HungServer() override
    {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
    }
    void Start()
    {
        Plant.WriteIni();
        Started = TClock::now();
        Plant.Service.Start(UnitCommandLine(Plant));
    }
    // Reads the notices until `condition` holds or `timeoutMs` has passed.
    bool Watch(const std::function<bool()>& condition, int timeoutMs)
    {
        return WaitUntil([&] { return Notices.Notices(), condition(); }, timeoutMs);
    }
    // The manager's rule: a notice at least every half of WATCHDOG_USEC.
    void ExpectTheWatchdogFed()
    {
        EXPECT_LE(Notices.LongestGap("WATCHDOG=1", Started), std::chrono::seconds(8)) << Plant.Service.LogText();
    }
    void ExpectAQuickStop()
    {
        const auto asked = TClock::now();
        const TChildResult end = Plant.Service.Stop(SIGTERM, 15000);
        EXPECT_LE(TClock::now() - asked, std::chrono::seconds(5));
        EXPECT_EQ(end.ExitCode, 0) << end.Err;
    }

    TPlant Plant{TPlant::DemoMap(1), TPlant::DemoMap(2)};
    TNotifySocket Notices{Plant.Home.Path() / "notify.sock"};
    TClock::time_point Started;
};

TEST_F(HungServer, AStoppedServerIsToldSoonAndHoldsNeitherTheWatchdogNorTheStop)
{
    Plant.Server.Signal(SIGSTOP);
    Start();
    const std::string answer = "Ответ при подключении: Lost connection to server at 'handshake";
    EXPECT_TRUE(Watch([&] { return Plant.Service.Logged(answer); }, 20000)) << Plant.Service.LogText();
    // Several attempts later the outage is still told once.
    Watch([&] { return TClock::now() - Started > std::chrono::seconds(25); }, 30000);
    EXPECT_EQ(Plant.Service.CountLogged(answer), 1) << Plant.Service.LogText();
    ExpectTheWatchdogFed();
    ExpectAQuickStop();
    Plant.Server.Signal(SIGCONT);
}

TEST_F(HungServer, ServersThatNeverAnswerAheadInTheListDelayTheStartBySeconds)
{
    TTakenPort first, second;
    Plant.MySql["Comp"] = "127.0.0.1:" + std::to_string(first.Port) + ",127.0.0.1:" + std::to_string(second.Port) +
                          "," + Plant.Server.ServerKey();
    Start();
    EXPECT_TRUE(Watch([&] { return !Plant.StateMoment().empty(); }, 25000)) << Plant.Service.LogText();
    ExpectTheWatchdogFed();
    ExpectAQuickStop();
}

}  // namespace
