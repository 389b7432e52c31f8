/*
 * Checks LoadConfig and SaveConfig on the INI file without a reachable database. A password the
 * load refuses fails it after the earlier keys are read. An unreachable server costs the full set
 * of connect attempts and clears AutoStart only in memory until the next save. Saves keep the
 * operator's own lines, store the password encrypted again, and report failures with the file
 * name. The last test checks that the LOG folder appears only when SaveLogFlag is set.
 */
#include "ServiceFixture.h"

#include "UnusedPort.h"
#include "config/ConfigCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class LoadConfigTest : public ::testing::Test, public TServiceFixture {
protected:
    // A failed save says so to its caller and in the log, with its reason.
    void ExpectSaveFails()
    {
        // TOutcome tests false on failure and carries a Reason, which must contain the INI path so
        // the log line identifies the file.
        const TOutcome saved = Parts.Loader.SaveConfig();
        EXPECT_FALSE(saved);
        EXPECT_NE(saved.Reason().find(Parts.Loader.IniFileName.string()), std::string::npos) << saved.Reason();
        const auto events = TakeEvents();
        // A failing save logs exactly one line, starting with the SaveConfig error marker.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind("Ошибка в SaveConfig: ", 0), 0u) << events[0];
    }
};

}  // namespace

TEST_F(LoadConfigTest, TooShortPasswordFailsTheLoadAndTouchesNothing)
{
    // The Password value is the text the load must refuse. CRLF line endings are used so the check
    // at the end can show the file comes back unchanged byte for byte.
    const std::string ini =
        "[main]\r\nAutoStart=1\r\nAverageLen=30\r\n[MySQL]\r\nComp=db:1\r\nPassword=0123456789\r\n";
    PutIni(ini);
    EXPECT_FALSE(LoadConfig());
    // The reason is kept: the password's own text, not a bare "error".
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("Ошибка в LoadConfig: ", 0), 0u) << events[0];
    EXPECT_GT(events[0].size(), std::string("Ошибка в LoadConfig: ").size());
    // A failed load writes nothing back to the file.
    EXPECT_EQ(IniText(), ini);
    // Comparing with a default-constructed TSqlConnection shows that no connection parameter was
    // set before the failure.
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Params(), TSqlConnection().Params());
    // No connect attempt was made, so there was no beep.
    EXPECT_EQ(Beeps, 0);
    // The keys read before the failure keep their values.
    EXPECT_TRUE(Parts.Config.AutoStart);
    EXPECT_EQ(Parts.Config.AverageLen, 30);
    EXPECT_EQ(Parts.Config.Comp, "db:1");
}

TEST_F(LoadConfigTest, DeadServerCostsSixteenAttemptsAndClearsAutoStartInMemory)
{
    // UnusedTcpPort gives a local port with nothing listening, so every attempt fails. The
    // fixture's 10 ms ConnectPauseMs keeps the retries short.
    const std::string comp = "127.0.0.1:" + std::to_string(UnusedTcpPort());
    PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + comp + "\nLogin=operator\nPassword=" +
           EncryptPassword("Пароль'1") + "\n");
    EXPECT_FALSE(LoadConfig());
    EXPECT_TRUE(ToldNoServer(TakeEvents()));
    EXPECT_EQ(Beeps, TServiceLoader::ConnectAttempts);
    // Although no attempt succeeded, HostName, User_Name and Password were set from the INI. The
    // password is decrypted with its non-ASCII letters and its quote intact.
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("HostName"), comp);
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("User_Name"), "operator");
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("Password"), "Пароль'1");
    EXPECT_FALSE(Parts.Storage.SQLConnectionUser.Connected());
    EXPECT_FALSE(Parts.Config.AutoStart);
    // The file still says AutoStart=1, because the failed load changes the flag only in
    // Parts.Config.
    EXPECT_TRUE(TIniFile(Parts.Loader.IniFileName).ReadBool("main", "AutoStart", false));

    // The next save writes the cleared flag.
    EXPECT_TRUE(Parts.Loader.SaveConfig());
    EXPECT_TRUE(TakeEvents().empty());
    // The default passed is true, so reading false proves the key is in the file and not just
    // missing.
    EXPECT_FALSE(TIniFile(Parts.Loader.IniFileName).ReadBool("main", "AutoStart", true));
}

TEST_F(LoadConfigTest, EmptyPasswordIsSetAsEmpty)
{
    // The INI has no Login or Password key, so the password is set as empty and User_Name falls
    // back to root.
    PutIni("[MySQL]\nComp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\n");
    // The result is ignored. The port is unused, so the connect fails, and only the parameters set
    // before it matter.
    LoadConfig();
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("Password"), "");
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("User_Name"), "root");
}

TEST_F(LoadConfigTest, SaveKeepsTheOperatorsLinesAndStoresThePasswordAnew)
{
    // The leading comment and Note are not settings the loader knows; the save must keep them.
    const std::string before = "; plant 3\r\n[main]\r\nNote=keep\r\nAverageLen=30\r\n";
    PutIni(before);
    ASSERT_TRUE(Parts.Loader.ReadConfigFile());
    Parts.Config.AverageLen = 45;
    Parts.Config.Password = "Пароль'1";
    Parts.Loader.SaveConfig();
    // The second save runs over the file the first one wrote, and every check below must still
    // hold.
    Parts.Loader.SaveConfig();
    EXPECT_TRUE(TakeEvents().empty());
    const std::string after = IniText();
    // The text before the first AverageLen covers the comment line, the [main] header and
    // Note=keep.
    EXPECT_EQ(after.substr(0, after.find("AverageLen")), before.substr(0, before.find("AverageLen")));
    const TIniFile ini(Parts.Loader.IniFileName);
    EXPECT_EQ(ini.ReadInteger("main", "AverageLen", 0), 45);
    // The stored Password is in encrypted form, and decrypting it gives back the text set in
    // Parts.Config.
    EXPECT_EQ(DecryptPassword(ini.ReadString("MySQL", "Password", "")), "Пароль'1");
    // The save writes neither ServiceName nor StartTime.
    EXPECT_EQ(after.find("ServiceName"), std::string::npos);
    EXPECT_EQ(after.find("StartTime"), std::string::npos);
}

TEST_F(LoadConfigTest, UnstorablePasswordSavesTheKeysBeforeIt)
{
    const std::string oldText = EncryptPassword("old");
    PutIni("[MySQL]\nLogin=root\nPassword=" + oldText + "\nVersion=7\n");
    ASSERT_TRUE(Parts.Loader.ReadConfigFile());
    Parts.Config.Login = "operator";
    Parts.Config.Version = 9;
    Parts.Config.Password = "日本";  // no Windows-1251 form
    ExpectSaveFails();
    const TIniFile ini(Parts.Loader.IniFileName);
    // Login comes before Password in the file and takes its new value. Password keeps its old
    // encrypted text, and Version after it stays 7 rather than 9, so the save stops at the
    // password.
    EXPECT_EQ(ini.ReadString("MySQL", "Login", ""), "operator");
    EXPECT_EQ(ini.ReadString("MySQL", "Password", ""), oldText);
    EXPECT_EQ(ini.ReadInteger("MySQL", "Version", 0), 7);
}

TEST_F(LoadConfigTest, SaveIntoAMissingFolderIsReported)
{
    ASSERT_TRUE(Parts.Loader.ReadConfigFile());
    // The folder does not exist. The save must fail rather than create it, as the exists check
    // confirms.
    Parts.Loader.IniFileName = Home / "gone" / "vireya.INI";
    ExpectSaveFails();
    EXPECT_FALSE(fs::exists(Home / "gone"));
}

class LoggingServiceTest : public ::testing::Test, public TServiceFixture {
public:
    LoggingServiceTest() : TServiceFixture({.LogStarted = true}) {}
};

TEST_F(LoggingServiceTest, LogFilesFollowSaveLogFlag)
{
    // The false pass comes first, so the LOG folder must still be absent after it and appear only
    // on the true pass.
    for (const bool save : {false, true}) {
        Parts.Config.SaveLogFlag = save;
        AddEvent(TEventLevel::Info, save ? "kept" : "not kept");
        // The log timer's handler is called directly, so each event is handled at once instead of
        // waiting for the timer.
        Service.TimerGetLogTimer();
        EXPECT_EQ(fs::exists(Home / "LOG"), save);
    }
}
