// The program stopped at the moments between its states: before the
// configuration file has been read, and once it has.
#include "Plant.h"

#include "config/Config.h"
#include "config/ConfigCipher.h"
#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/stat.h>

namespace {

struct TStopMoment {
    const char* Name;
    // What the event log holds when SIGTERM is sent.
    const char* LoggedBefore;
    // The file has not been read at that moment: it stays byte for byte.
    bool Unread;
    friend void PrintTo(const TStopMoment& m, std::ostream* out) { *out << m.Name; }
};

class StopBetweenStates : public ::testing::TestWithParam<TStopMoment> {};

// A service manager's restart loop or a host shutdown during boot stops the
// program right after its start: the plant's settings in vireya.INI must
// survive, never be replaced by the built-in defaults.
TEST_P(StopBetweenStates, SigtermKeepsThePlantsSettings)
{
    const TStopMoment& moment = GetParam();
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.Main["AutoStart"] = "0";
    plant.Main["JUMO_PortSpeed"] = "9600";
    plant.Main["AverageLen"] = "120";
    plant.WriteIni();
    const std::filesystem::path iniPath = plant.Home.Path() / "vireya.INI";
    const std::string before = ReadFileText(iniPath);
    TConfig expected;
    ASSERT_NO_THROW(expected.ReadKeys(TIniFile(iniPath)));

    plant.Service.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(moment.LoggedBefore); }, 30000))
        << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 15000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;

    if (moment.Unread) {
        EXPECT_EQ(ReadFileText(iniPath), before);
        return;
    }
    TConfig saved;
    ASSERT_NO_THROW(saved.ReadKeys(TIniFile(iniPath)));
    EXPECT_EQ(saved.JUMO_PortName, expected.JUMO_PortName);
    EXPECT_EQ(saved.TRM_PortName, expected.TRM_PortName);
    EXPECT_EQ(saved.JUMO_PortSpeed, 9600);
    EXPECT_EQ(saved.AverageLen, 120);
    EXPECT_EQ(saved.Comp, expected.Comp);
    EXPECT_EQ(saved.Login, expected.Login);
    EXPECT_EQ(saved.Password, TPlant::ServicePassword);
    EXPECT_FALSE(saved.AutoStart);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopBetweenStates,
    ::testing::Values(TStopMoment{"BeforeTheFileIsRead", "--> Запуск программы <---", true},
                      TStopMoment{"OnceLoaded", "Подключение к MySQL произведено успешно.", false}),
    [](const auto& test) { return std::string(test.param.Name); });

// A FIFO in the place of vireya.INI would hang the start in its read; the
// program refuses it, says why and ends.
TEST(LifeCycle, ConfigurationThatIsNoRegularFileIsRefused)
{
    TTempFolder home("vireya_fifo_home");
    const std::filesystem::path iniPath = home.Path() / "vireya.INI";
    ASSERT_EQ(mkfifo(iniPath.c_str(), 0600), 0);
    TServiceProcess service(home.Path());
    service.Start();
    const TChildResult end = service.Stop(0, 15000);
    EXPECT_FALSE(end.TimedOut);
    EXPECT_EQ(end.ExitCode, 1);
    EXPECT_NE(end.Err.find("vireya.INI"), std::string::npos) << end.Err;
}

// A service name that begins with "-" never reaches the service manager as
// one of its options; the log says why the server was not started.
TEST(LifeCycle, ServiceNameThatLooksLikeAnOptionIsNotPassedOn)
{
    TTempFolder home("vireya_service_name_home");
    WriteFileText(home.Path() / "vireya.INI", "[MySQL]\nServiceName=--help\nStartTime=0\n");
    TServiceProcess service(home.Path());
    service.Start();
    EXPECT_TRUE(WaitUntil([&] { return service.Logged("начинается с \"-\": служба не запускается."); }, 15000))
        << service.LogText();
    EXPECT_EQ(service.Stop(SIGTERM, 15000).ExitCode, 0);
}

}  // namespace
