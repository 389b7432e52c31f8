// The unit file's command line under a stand-in for systemd: a notify socket
// of the test's own and a watchdog period in the environment.
#include "Plant.h"

#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A datagram socket where the service manager's notices arrive.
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
        for (ssize_t n; (n = recv(Fd, buffer, sizeof buffer, 0)) > 0;)
            Received.emplace_back(buffer, static_cast<std::size_t>(n));
        return Received;
    }
    long Count(const std::string& notice)
    {
        const auto& all = Notices();
        return std::count(all.begin(), all.end(), notice);
    }

private:
    int Fd;
    std::vector<std::string> Received;
};

TEST(ServiceManager, UnitCommandLineNotifiesReadyWatchdogAndStopping)
{
    std::vector<std::string> argv = UnitCommandLine();
    ASSERT_GE(argv.size(), 3u);
    const auto home = std::find(argv.begin(), argv.end(), "--home");
    ASSERT_NE(home, argv.end());
    ASSERT_NE(home + 1, argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--headless"), argv.end());

    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    argv.front() = TServiceProcess::Program();
    *(home + 1) = plant.Home.Path().string();
    TNotifySocket notices(plant.Home.Path() / "notify.sock");
    setenv("NOTIFY_SOCKET", (plant.Home.Path() / "notify.sock").c_str(), 1);
    // One second: a notice at least every quarter of it, from the timer while
    // acquisition is stopped and from the control loop while it runs.
    setenv("WATCHDOG_USEC", "1000000", 1);
    setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
    plant.WriteIni();
    plant.Service.Start(argv);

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

}  // namespace
