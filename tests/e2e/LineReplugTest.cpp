// A serial line that vanishes and comes back at the same path (a USB adapter
// pulled and plugged back, a converter that restarts), and a line that is
// not there yet when the service starts: the bus thread opens it again by
// itself and storing resumes.
#include "Plant.h"

#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono;

struct TReplug {
    std::string Name;
    // Line 2 is missing when the service starts.
    bool AbsentAtStart;
    seconds Outage;
    // SIGTERM comes while the line is gone.
    bool StopDuringOutage;
};

void PrintTo(const TReplug& replug, std::ostream* out)
{
    *out << replug.Name;
}

class LineReplug : public ::testing::TestWithParam<TReplug> {
protected:
    std::string FailedOpen() const { return "TRM: Не могу подключить порт " + Plant.Line2.MasterPort(); }
    std::string Reopened() const { return "TRM: Порт " + Plant.Line2.MasterPort() + " подключен повторно."; }
    // Five seconds without the regulator stop the storing; a stored state
    // that stays put for two more shows it.
    bool StoringStopped()
    {
        const std::string moment = Plant.StateMoment();
        return !WaitUntil([&] { return Plant.StateMoment() != moment; }, 2500);
    }

    TPlant Plant{TPlant::DemoMap(1), TPlant::DemoMap(2)};
};

TEST_P(LineReplug, StoringResumesOnceTheLineIsBack)
{
    const TReplug& replug = GetParam();
    if (replug.AbsentAtStart)
        Plant.Line2.TakeDown();
    Plant.Start();
    if (replug.AbsentAtStart) {
        ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged(FailedOpen()); }, 30000)) << Plant.Service.LogText();
    } else {
        ASSERT_TRUE(WaitUntil([&] { return !Plant.StateMoment().empty(); }, 30000)) << Plant.Service.LogText();
        Plant.Line2.TakeDown();
        ASSERT_TRUE(WaitUntil([&] { return StoringStopped(); }, 15000));
    }

    // The outage itself: the plant runs without the line for this long.
    const double cpuBefore = Plant.Service.CpuSeconds();
    std::this_thread::sleep_for(replug.Outage);
    const double outageCpu = Plant.Service.CpuSeconds() - cpuBefore;
    EXPECT_LT(outageCpu, 0.05 * static_cast<double>(replug.Outage.count()) + 0.5);
    if (replug.StopDuringOutage) {
        const auto stopped = steady_clock::now();
        const TChildResult end = Plant.Service.Stop(SIGTERM, 10000);
        EXPECT_LT(steady_clock::now() - stopped, 3s);
        EXPECT_EQ(end.ExitCode, 0) << end.Err;
        EXPECT_FALSE(Plant.Service.Logged(Reopened()));
        return;
    }

    Plant.Line2.BringBack();
    const auto back = steady_clock::now();
    const std::string before = Plant.StateMoment();
    // One reopen interval, one pass, and the cycle that stores.
    EXPECT_TRUE(WaitUntil([&] { return Plant.StateMoment() != before; }, 15000)) << Plant.Service.LogText();
    EXPECT_LT(steady_clock::now() - back, 9s);
    EXPECT_LE(Plant.Service.CountLogged(FailedOpen()), 1) << Plant.Service.LogText();
    // The event reaches the log file at the next drain of the event ring, which
    // may come after the stored state.
    EXPECT_TRUE(WaitUntil([&] { return Plant.Service.Logged(Reopened()); }, 5000)) << Plant.Service.LogText();
    EXPECT_EQ(Plant.Service.CountLogged(Reopened()), 1) << Plant.Service.LogText();

    // The port is held as exclusively as before.
    platform::TSerialPort other;
    EXPECT_FALSE(other.Open(Plant.Line2.MasterPort()));

    const TChildResult end = Plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

const TReplug Cases[] = {
    {"BackAfterTwoSeconds", false, 2s, false},
    {"BackAfterTwentySeconds", false, 20s, false},
    {"AbsentAtStart", true, 3s, false},
    {"StopDuringTheOutage", false, 2s, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineReplug, ::testing::ValuesIn(Cases),
                         [](const auto& testCase) { return testCase.param.Name; });

}  // namespace
