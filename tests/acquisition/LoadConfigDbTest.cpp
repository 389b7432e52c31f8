/*
 * Runs the configuration load against a real test database. Each test writes an INI whose [MySQL]
 * keys point at the fixture's database, calls LoadConfig, and then checks the logged events, the
 * beep count, the user connection, the configuration and the signal set. A refused login must end
 * like an unreachable server. A failure after connecting must appear as a load error that carries
 * its reason. A bad entry in Comp must be named and skipped while the rest of the list is still
 * used.
 */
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
        // The password goes in through EncryptPassword, so the load must decrypt it. The Database
        // key names Db, which the session is later checked against.
        PutIni("[main]\nAutoStart=1\n[MySQL]\nComp=" + TTestDatabase::ServerAddress() +
               "\nLogin=" + TTestDatabase::User() + "\nPassword=" + EncryptPassword(password) +
               "\nDatabase=" + Db.Name() + "\n");
    }
    // Holds the per-test database whose name PutServerIni writes and whose tables the tests alter.
    TTestDatabase Db;
};

}  // namespace

TEST_F(LoadConfigDbTest, ConnectsWithTheStoredLogin)
{
    PutServerIni(TTestDatabase::Password());
    EXPECT_TRUE(LoadConfig());
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Подключение к MySQL произведено успешно."});
    // ASSERT stops the test here, because the Param and SelectValue checks below would be
    // meaningless on a closed connection.
    ASSERT_TRUE(Parts.Storage.SQLConnectionUser.Connected());
    // The stored parameter is the plain text, which shows the INI value was decrypted before it
    // reached the connection.
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.Param("Password"), TTestDatabase::Password());
    // select database() confirms the session is in Db and not in the server's default database.
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.SelectValue("select database() Rez", "Rez"),
              TSqlValue(Db.Name()));
    EXPECT_TRUE(Parts.Config.AutoStart);
    // A first attempt that succeeds beeps nothing; the refused case below beeps on every attempt.
    EXPECT_EQ(Beeps, 0);
}

TEST_F(LoadConfigDbTest, RefusedLoginIsLikeADeadServer)
{
    PutServerIni("not the password");
    EXPECT_FALSE(LoadConfig());
    EXPECT_TRUE(ToldNoServer(TakeEvents()));
    // A wrong password is retried as often as a dead server, one beep per attempt, so Beeps equals
    // ConnectAttempts.
    EXPECT_EQ(Beeps, TServiceLoader::ConnectAttempts);
    EXPECT_FALSE(Parts.Storage.SQLConnectionUser.Connected());
    // AutoStart was 1 in the INI; the failed connection clears it in memory.
    EXPECT_FALSE(Parts.Config.AutoStart);
}

TEST_F(LoadConfigDbTest, LoadsTheSignalSetOnceConnected)
{
    PutServerIni(TTestDatabase::Password());
    const std::vector<std::string> puDataColumns = {"PLS", "RAB", "RN", "_PLSZ", "AR1"};
    // The load must list exactly these columns, in this order, both in Parts.Signals and through
    // SignalNamesChanged.
    Db.AddColumns("pu_data", puDataColumns);
    std::vector<std::string> listed;
    // The slot captures listed by reference, so it must fire during LoadConfig while listed is
    // still in scope.
    QObject::connect(&Service, &TServiceControl::SignalNamesChanged,
                     [&listed](const std::vector<std::string>& names) { listed = names; });
    EXPECT_TRUE(LoadConfig());
    EXPECT_EQ(Parts.Signals.SignalNames, puDataColumns);
    EXPECT_EQ(listed, puDataColumns);
    EXPECT_EQ(Parts.Signals.SignalCount, 5);
}

TEST_F(LoadConfigDbTest, FailedSignalLoadIsALoadConfigError)
{
    PutServerIni(TTestDatabase::Password());
    Db.AddColumns("pu_data", {"PLS"});
    // Dropping kalibr makes the signal load fail after the server was reached, so LoadConfig still
    // returns true and an error follows the success line.
    Db.Admin().Execute("drop table kalibr");
    EXPECT_TRUE(LoadConfig());
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "Подключение к MySQL произведено успешно.");
    // The reason stays with the error: the missing table is named.
    EXPECT_EQ(events[1].rfind("Ошибка в LoadConfig: ", 0), 0u) << events[1];
    EXPECT_NE(events[1].find("kalibr"), std::string::npos) << events[1];
    // SignalCount stays 0, so a failed signal load leaves no partly loaded set.
    EXPECT_EQ(Parts.Signals.SignalCount, 0);
}

// The mistyped entry is named once, never tried, and the rest of the list is.
TEST_F(LoadConfigDbTest, AMistypedServerEntryIsNamedAndSkipped)
{
    const std::string mistyped = TTestDatabase::ServerAddress() + "x";
    PutIni("[MySQL]\nComp=" + mistyped + "," + TTestDatabase::ServerAddress() + "\nLogin=" + TTestDatabase::User() +
           "\nPassword=" + EncryptPassword(TTestDatabase::Password()) + "\nDatabase=" + Db.Name() + "\n");
    // The load runs twice, yet the bad-address line appears only once, while each load logs its
    // own success line.
    EXPECT_TRUE(LoadConfig());
    EXPECT_TRUE(LoadConfig());
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Неверный адрес сервера в Comp: " + mistyped,
                                                      "Подключение к MySQL произведено успешно.",
                                                      "Подключение к MySQL произведено успешно."}));
    // The connection uses the second, valid entry of the comma-separated Comp list.
    EXPECT_EQ(Parts.Storage.SQLConnectionUser.ServerInUse(), TTestDatabase::ServerAddress());
}
