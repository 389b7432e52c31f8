#include "ServiceFixture.h"

#include "UnusedPort.h"
#include "config/ConfigCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class LoadConfigTest : public ::testing::Test, public TServiceFixture {};

}  // namespace

TEST_F(LoadConfigTest, TooShortPasswordFailsTheLoadAndTouchesNothing)
{
    const std::string ini =
        "[main]\r\nAutoStart=1\r\nAverageLen=30\r\n[MySQL]\r\nComp=db:1\r\nPassword=0123456789\r\n";
    PutIni(ini);
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Ошибка в LoadConfig"});
    EXPECT_EQ(IniText(), ini);
    EXPECT_EQ(Service.SQLConnectionUser.Params(), TSqlConnection().Params());
    EXPECT_TRUE(Sleeps.empty());
    EXPECT_EQ(Beeps, 0);
    // The keys read before the failure keep their values.
    EXPECT_TRUE(Service.Config.AutoStart);
    EXPECT_EQ(Service.Config.AverageLen, 30);
    EXPECT_EQ(Service.Config.Comp, "db:1");
}

TEST_F(LoadConfigTest, DeadServerCostsSixteenAttemptsAndClearsAutoStartInMemory)
{
    const std::string comp = "127.0.0.1:" + std::to_string(UnusedTcpPort());
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + comp + "\nLogin=operator\nPassword=" +
           EncryptPassword("Пароль'1") + "\n");
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Не могу подключиться к MySQL cерверу."});
    EXPECT_EQ(Beeps, TReceptionService::ConnectAttempts);
    // A pause after each failed attempt, then the one before the message.
    EXPECT_EQ(Sleeps, std::vector<std::uint32_t>(TReceptionService::ConnectAttempts + 1, 1000));
    EXPECT_EQ(Service.SQLConnectionUser.Param("HostName"), comp);
    EXPECT_EQ(Service.SQLConnectionUser.Param("User_Name"), "operator");
    EXPECT_EQ(Service.SQLConnectionUser.Param("Password"), "Пароль'1");
    EXPECT_FALSE(Service.SQLConnectionUser.Connected());
    EXPECT_FALSE(Service.Config.AutoStart);
    EXPECT_TRUE(TIniFile(Service.IniFileName).ReadBool("main", "AutoStart", false));

    // The next save writes the cleared flag.
    Service.SaveConfig();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(TIniFile(Service.IniFileName).ReadBool("main", "AutoStart", true));
}

TEST_F(LoadConfigTest, EmptyPasswordIsSetAsEmpty)
{
    PutIni("[MySQL]\nComp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\n");
    Service.LoadConfig();
    EXPECT_EQ(Service.SQLConnectionUser.Param("Password"), "");
    EXPECT_EQ(Service.SQLConnectionUser.Param("User_Name"), "root");
}

TEST_F(LoadConfigTest, SaveKeepsTheOperatorsLinesAndStoresThePasswordAnew)
{
    const std::string before = "; plant 3\r\n[main]\r\nNote=keep\r\nAverageLen=30\r\n";
    PutIni(before);
    ASSERT_TRUE(Service.ReadConfigFile());
    Service.Config.AverageLen = 45;
    Service.Config.Password = "Пароль'1";
    Service.SaveConfig();
    Service.SaveConfig();
    EXPECT_TRUE(TakeEvents().empty());
    const std::string after = IniText();
    EXPECT_EQ(after.substr(0, after.find("AverageLen")), before.substr(0, before.find("AverageLen")));
    const TIniFile ini(Service.IniFileName);
    EXPECT_EQ(ini.ReadInteger("main", "AverageLen", 0), 45);
    EXPECT_EQ(DecryptPassword(ini.ReadString("MySQL", "Password", "")), "Пароль'1");
    EXPECT_EQ(after.find("ServiceName"), std::string::npos);
    EXPECT_EQ(after.find("StartTime"), std::string::npos);
}

TEST_F(LoadConfigTest, UnstorablePasswordSavesTheKeysBeforeIt)
{
    const std::string oldText = EncryptPassword("old");
    PutIni("[MySQL]\nLogin=root\nPassword=" + oldText + "\nVersion=7\n");
    ASSERT_TRUE(Service.ReadConfigFile());
    Service.Config.Login = "operator";
    Service.Config.Version = 9;
    Service.Config.Password = "日本";  // no Windows-1251 form
    Service.SaveConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Ошибка в SaveConfig"});
    const TIniFile ini(Service.IniFileName);
    EXPECT_EQ(ini.ReadString("MySQL", "Login", ""), "operator");
    EXPECT_EQ(ini.ReadString("MySQL", "Password", ""), oldText);
    EXPECT_EQ(ini.ReadInteger("MySQL", "Version", 0), 7);
}

TEST_F(LoadConfigTest, SaveIntoAMissingFolderIsReported)
{
    ASSERT_TRUE(Service.ReadConfigFile());
    Service.IniFileName = Home / "gone" / "vireya.INI";
    Service.SaveConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Ошибка в SaveConfig"});
    EXPECT_FALSE(fs::exists(Home / "gone"));
}

class LoggingServiceTest : public ::testing::Test, public TServiceFixture {
public:
    LoggingServiceTest() : TServiceFixture({.LogStarted = true}) {}
};

TEST_F(LoggingServiceTest, LogFilesFollowSaveLogFlag)
{
    for (const bool save : {false, true}) {
        Service.Config.SaveLogFlag = save;
        AddEvent(TEventLevel::Info, save ? "kept" : "not kept");
        Service.TimerGetLogTimer();
        EXPECT_EQ(fs::exists(Home / "LOG"), save);
    }
}
