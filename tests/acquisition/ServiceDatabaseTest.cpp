/*
 * Drives the service against a real test database through Qt's event loop. SetUp writes an INI
 * pointing at Db. The helpers pump events until a condition holds or a time runs out. The tests
 * cover the start-up upgrade and the load's journal row waiting in the spool, and a failed upgrade
 * ending the load early. They also cover timers held back by the closing flag and then cleaning
 * old pu_data rows, and a request from another thread served through the main thread's events.
 */
#include "ServiceFixture.h"

#include "TestDatabase.h"
#include "WaitUntil.h"
#include "config/ConfigCipher.h"

#include <QElapsedTimer>

#include "db/SetupConst.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

class ServiceDatabaseTest : public ::testing::Test, public TServiceFixture {
protected:
    void SetUp() override
    {
        // Written in SetUp, after the fixture has built the service and Db exists, so every test
        // starts from a loadable config.
        PutIni("[MySQL]\nComp=" + TTestDatabase::ServerAddress() + "\nLogin=" + TTestDatabase::User() +
               "\nPassword=" + EncryptPassword(TTestDatabase::Password()) + "\nDatabase=" + Db.Name() + "\n");
    }
    // Lets the GUI timers run until `done` holds.
    bool RunEventsUntil(const std::function<bool()>& done)
    {
        return WaitUntil(
            [&] {
                // Events are processed inside the condition, so queued timer events and
                // cross-thread requests run during the wait.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                return done();
            },
            15000, 10);
    }
    // Lets the GUI timers run for `ms`; true when `happened` held at some point.
    bool HappensWithin(const std::function<bool()>& happened, int ms)
    {
        // Unlike RunEventsUntil, this stops after ms and returns false when the condition never
        // held, which lets a test show that something did not happen.
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            seen = happened();
        }
        return seen;
    }
    // Reads through Db's admin connection, apart from the service's own connections. The query
    // must name its result column Rez.
    double Count(const std::string& sql) { return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez")); }
    void ConnectWork()
    {
        // The work connection is set up apart from the load; until it connects, the statements
        // meant for it wait in the spool.
        Db.Configure(Parts.Storage.SQLConnectionWork);
        Parts.Storage.SQLConnectionWork.Connect();
    }

    TTestDatabase Db;
    const std::string LoadedRow = "'Программа контроля загружена.', NULL from dual";
};

TEST_F(ServiceDatabaseTest, StartUpUpgradesTheDatabaseAndJournalsTheLoad)
{
    // With BaseVer removed, the load must upgrade the database.
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    LoadConfig();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Подключение к MySQL произведено успешно."});
    EXPECT_EQ(Count("select ConstVal Rez from setup where ConstName='BaseVer'"), 2.01);
    // No columns were added, so the signal set is the single AR1 column.
    EXPECT_EQ(Parts.Signals.SignalNames, std::vector<std::string>{"AR1"});
    // No work connection yet: the row waits in the spool, and is stored once
    // there is one.
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
    // The spooled statement carries the load's journal row. LoadedRow is searched for inside it
    // because the full statement holds more text.
    const auto kept = Parts.Storage.Spool.Oldest(10);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].Statement.find(LoadedRow), std::string::npos) << kept[0].Statement;

    ConnectWork();
    // Once the work connection exists, the timers drain the spool into control_log, where the load
    // row has a null MessageKind.
    EXPECT_TRUE(RunEventsUntil([&] { return Count("select count(*) Rez from control_log where MessageKind is null") == 1; }));
    // A depth of 0 shows the spooled entry was removed once it was stored.
    EXPECT_EQ(Parts.Storage.Spool.Depth(), 0);
}

TEST_F(ServiceDatabaseTest, FailedUpgradeEndsTheLoadBeforeTheSignalsAndTheJournal)
{
    Db.Admin().Execute("delete from setup where ConstName='BaseVer'");
    // With an extra AR1 added to pu_data, the upgrade fails and the load must stop at that point.
    Db.AddColumns("pu_data", {"AR1"});
    LoadConfig();
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "Подключение к MySQL произведено успешно.");
    EXPECT_EQ(events[1].rfind("Ошибка в LoadConfig: ", 0), 0u) << events[1];
    // No signals and an empty work queue show the load ended before the signal set and the journal
    // row.
    EXPECT_EQ(Parts.Signals.SignalCount, 0);
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
}

TEST_F(ServiceDatabaseTest, TimersFollowCloseFlagAndTheCleanUpSettings)
{
    ConnectWork();
    // The row is 61 days old, which is past the 60-day DatabaseSize set next, so a clean-up should
    // delete it.
    Db.Admin().Execute("insert into pu_data (RecMoment) values (NOW() - INTERVAL 61 DAY)");
    Parts.Config.DatabaseSize = 60;
    Parts.Storage.SetClosing(true);
    // TDateTime counts in days, so Now() - 1 puts the last clean a day back and makes a clean-up
    // due at once.
    Parts.Storage.SqlWork.LastCleanTime = Now() - 1;
    Parts.Storage.Journal.WriteJournal("closing", "СЛУЖБА ПРИЕМА");
    // While the service is closing, the journal write stays queued: for a full second the queue
    // count never leaves 1.
    EXPECT_FALSE(HappensWithin([&] { return Parts.Storage.SqlWork.QueueCount() != 1; }, 1000));

    Parts.Storage.SetClosing(false);
    // Clearing the flag lets the timers run, so the old row is deleted and the queued journal row
    // is stored.
    EXPECT_TRUE(RunEventsUntil([&] { return Count("select count(*) Rez from pu_data") == 0; }));
    EXPECT_EQ(Count("select count(*) Rez from control_log where MessageText='closing'"), 1);
}

TEST_F(ServiceDatabaseTest, ControlThreadRequestsAreServedByTheSelectTimer)
{
    ConnectWork();
    Db.Admin().Execute("insert into setup (ConstName, ConstVal, Comment) values ('MIN_PLS', 3.5, '')");
    std::atomic<bool> finished{false};
    bool loaded = false;
    // A plain std::thread stands in for the control thread. Its requests are served only while the
    // main thread processes events, so the wait below must pump them.
    std::thread control([&] {
        loaded = LoadSetupConstants(Parts.Storage.SqlWork, Parts.Signals);
        finished = true;
    });
    EXPECT_TRUE(RunEventsUntil([&] { return finished.load(); }));
    // The join comes before reading loaded, a plain bool written by the other thread.
    control.join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Parts.Signals.MinPLS.load(), 3.5);
}

}  // namespace
