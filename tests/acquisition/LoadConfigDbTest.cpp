#include "ServiceFixture.h"

#include "TestDatabase.h"
#include "config/ConfigCipher.h"

#include <gtest/gtest.h>

namespace {

class LoadConfigDbTest : public ::testing::Test, public TServiceFixture {
protected:
    // The test's own database, named as a plant names its database.
    void PutServerIni(const std::string& password)
    {
        PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + TTestDatabase::ServerAddress() +
               "\nLogin=" + TTestDatabase::User() + "\nPassword=" + EncryptPassword(password) +
               "\nDatabase=" + Db.Name() + "\n");
    }
    TTestDatabase Db;
};

}  // namespace

TEST_F(LoadConfigDbTest, ConnectsWithTheStoredLogin)
{
    PutServerIni(TTestDatabase::Password());
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Подключение к MySQL произведено успешно."});
    ASSERT_TRUE(Service.SQLConnectionUser.Connected());
    EXPECT_EQ(Service.SQLConnectionUser.Param("Password"), TTestDatabase::Password());
    EXPECT_EQ(Service.SQLConnectionUser.SelectValue("select database() Rez", "Rez"),
              TSqlValue(Db.Name()));
    EXPECT_TRUE(Service.Config.AutoStart);
    EXPECT_EQ(Beeps, 0);
    EXPECT_EQ(Sleeps, std::vector<std::uint32_t>{1000});
}

TEST_F(LoadConfigDbTest, RefusedLoginIsLikeADeadServer)
{
    PutServerIni("not the password");
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Не могу подключиться к MySQL cерверу."});
    EXPECT_EQ(Beeps, TReceptionService::ConnectAttempts);
    EXPECT_FALSE(Service.SQLConnectionUser.Connected());
    EXPECT_FALSE(Service.Config.AutoStart);
}

TEST_F(LoadConfigDbTest, LoadsTheSignalSetOnceConnected)
{
    PutServerIni(TTestDatabase::Password());
    const std::vector<std::string> puDataColumns = {"PLS", "RAB", "RN", "_PLSZ", "AR1"};
    Db.AddColumns("pu_data", puDataColumns);
    std::vector<std::string> listed;
    QObject::connect(&Service, &TServiceControl::SignalNamesChanged,
                     [&listed](const std::vector<std::string>& names) { listed = names; });
    Service.LoadConfig();
    EXPECT_EQ(Service.Signals.SignalNames, puDataColumns);
    EXPECT_EQ(listed, puDataColumns);
    EXPECT_EQ(Service.Signals.SignalCount, 5);
}

TEST_F(LoadConfigDbTest, FailedSignalLoadIsALoadConfigError)
{
    PutServerIni(TTestDatabase::Password());
    Db.AddColumns("pu_data", {"PLS"});
    Db.Admin().Execute("drop table kalibr");
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Подключение к MySQL произведено успешно.",
                                                      "Ошибка в LoadConfig"}));
    EXPECT_EQ(Service.Signals.SignalCount, 0);
}
