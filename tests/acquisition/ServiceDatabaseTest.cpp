#include "ServiceFixture.h"

#include "TestDatabase.h"
#include "config/ConfigCipher.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class ServiceDatabaseTest : public ::testing::Test, public TServiceFixture {
protected:
    void SetUp() override
    {
        SetConnectionParam(Service.SQLConnectionUser, "Database", Db.Name());
        PutIni("[MySQL]\nComp=" + TTestDatabase::ServerAddress() + "\nLogin=" + TTestDatabase::User() +
               "\nPassword=" + EncryptPassword(TTestDatabase::Password()) + "\n");
    }
    // Lets the GUI timers run until `done` holds or two seconds have passed.
    template <class F>
    bool RunEventsUntil(F done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        return done();
    }
    double Count(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    void ConnectWork()
    {
        Db.Configure(Service.SQLConnectionWork);
        Service.SQLConnectionWork.Connect();
    }

    TTestDatabase Db;
    const std::string LoadedRow = "'Программа контроля загружена.', NULL)";
};

TEST_F(ServiceDatabaseTest, StartUpUpgradesTheDatabaseAndJournalsTheLoad)
{
    Db.Admin().Execute("ALTER TABLE pu_data DROP AR1");
    Db.Admin().Execute("ALTER TABLE last_state DROP AR1");
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Подключение к MySQL произведено успешно."});
    EXPECT_EQ(Count("select ConstVal Rez from setup where ConstName='BaseVer'"), 2.01);
    EXPECT_EQ(Service.Signals.SignalNames, std::vector<std::string>{"AR1"});
    const auto queued = Service.SqlWork.QueuedStatements();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].substr(queued[0].size() - LoadedRow.size()), LoadedRow);

    ConnectWork();
    EXPECT_TRUE(RunEventsUntil([&] { return Count("select count(*) Rez from control_log where MessageKind is null") == 1; }));
}

TEST_F(ServiceDatabaseTest, FailedUpgradeEndsTheLoadBeforeTheSignalsAndTheJournal)
{
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    Service.LoadConfig();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Подключение к MySQL произведено успешно.",
                                                      "Ошибка в LoadConfig"}));
    EXPECT_EQ(Service.Signals.SignalCount, 0);
    EXPECT_EQ(Service.SqlWork.QueueCount(), 0u);
}

TEST_F(ServiceDatabaseTest, TimersFollowCloseFlagAndTheCleanUpSettings)
{
    ConnectWork();
    Db.Admin().Execute("insert into pu_data (RecMoment) values (NOW() - INTERVAL 61 DAY)");
    Service.Config.DatabaseSize = 60;
    Service.CloseFlag = true;
    Service.SqlWork.LastCleanTime = Now() - 1;
    Service.WriteJournal("closing", "СЛУЖБА ПРИЕМА");
    EXPECT_FALSE(RunEventsUntil([&] { return Service.SqlWork.QueueCount() != 1; }));

    Service.CloseFlag = false;
    EXPECT_TRUE(RunEventsUntil([&] { return Count("select count(*) Rez from pu_data") == 0; }));
    EXPECT_EQ(Count("select count(*) Rez from control_log where MessageText='closing'"), 1);
}

TEST_F(ServiceDatabaseTest, ControlThreadRequestsAreServedByTheSelectTimer)
{
    ConnectWork();
    Db.Admin().Execute("update setup set ConstVal=3.5 where ConstName='MIN_PLS'");
    std::atomic<bool> finished{false};
    bool loaded = false;
    std::thread control([&] {
        loaded = Service.LoadSetupConstants();
        finished = true;
    });
    EXPECT_TRUE(RunEventsUntil([&] { return finished.load(); }));
    control.join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Service.Signals.MinPLS.load(), 3.5);
}

}  // namespace
