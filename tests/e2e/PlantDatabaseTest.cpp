// Plants that share a server, each with a database of its own named in
// vireya.INI and an account that may use that database alone.
#include "Plant.h"

#include "db/SqlWork.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char* const RefusalLine = "Сервер отказал в правах";

// The oldest schema the upgrade knows: no version row, no AR1 anywhere.
void MakeOldest(TPlantOn& plant)
{
    for (const char* sql : {"delete from setup where ConstName='BaseVer'", "alter table pu_data drop column AR1",
                            "alter table last_state drop column AR1", "delete from `signal` where SignalName='AR1'",
                            "delete from kalibr where SignalName='AR1'"})
        plant.Db().Execute(sql);
}

// The two-hourly deletion of old rows, run at once through the plant's own
// account; the old rows of every table it cleans are gone, the new ones stay.
void CleanAsTheService(TPlantOn& plant)
{
    const std::string old = "now() - interval 100 day";
    plant.Db().Execute("insert into pu_data (RecMoment) values (" + old + ")");
    plant.Db().Execute("insert into control_log (RecMoment, NPP, MessageText) values (" + old + ", 0, 'old')");
    plant.Db().Execute("insert into control_vector (RecMoment, UserName, _PLSZ) values (" + old + ", 'x', 1)");
    const std::string countOld = " where RecMoment < now() - interval 90 day";
    const std::string newRows = plant.Text("select count(*) from control_log");
    TSqlConnection account;
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"HostName", plant.Database.ServerKey()}, {"User_Name", plant.Login()},
             {"Password", TPlantOn::ServicePassword}, {"Database", plant.DatabaseName}})
        SetConnectionParam(account, name, value);
    account.Connect();
    TSqlWork work(account);
    work.LastCleanTime = 0;
    work.TimerMySQL_workTimer(false, true, 60);
    ASSERT_TRUE(work.FlushQueue());
    for (const char* table : {"pu_data", "control_log", "control_vector"})
        EXPECT_EQ(plant.Text(std::string("select count(*) from ") + table + countOld), "0") << table;
    EXPECT_EQ(plant.Text("select count(*) from control_log"), std::to_string(std::stoi(newRows) - 1));
}

// Two services on one server: north upgrades its database from the oldest
// schema, both store, a setpoint given to south reaches south's devices and
// journal only, and nothing is written into a database of the default name.
TEST(PlantDatabase, TwoPlantsOnOneServerKeepToTheirOwnDatabase)
{
    TOwnServer shared;
    TPlantOn north(shared.Server, TPlantOn::DemoMap(1), TPlantOn::DemoMap(2), "plant_north");
    TPlantOn south(shared.Server, TPlantOn::DemoMap(1), TPlantOn::DemoMap(2), "plant_south");
    MakeOldest(north);
    north.Start();
    south.Service.UseOwnCopy();
    south.Start();
    for (TPlantOn* plant : {&north, &south})
        ASSERT_TRUE(WaitUntil([&] { return !plant->MinuteRows().empty(); }, 90000)) << plant->Service.LogText();

    EXPECT_EQ(north.Number("select ConstVal from setup where ConstName='BaseVer'"), 2.01);
    EXPECT_EQ(north.Text("select count(*) from `signal` where SignalName='AR1'"), "1");
    EXPECT_EQ(north.Text("select count(*) from pu_data where AR1 is not null"), north.Text("select count(*) from pu_data"));

    south.InsertSetpointAsOperator(1.7);
    EXPECT_TRUE(WaitUntil([&] { return !south.SetpointWrites().empty(); }, 10000)) << south.Service.LogText();
    const std::string task = "Новое задание: Плотность=1.7|operator@localhost";
    EXPECT_TRUE(WaitUntil([&] { return InOrder(::testing::PrintToString(south.Journal()), {task}); }, 5000));
    EXPECT_FALSE(InOrder(::testing::PrintToString(north.Journal()), {task}));
    EXPECT_TRUE(north.SetpointWrites().empty());

    EXPECT_EQ(north.Text("show databases like 'vireya'"), "");
    for (TPlantOn* plant : {&north, &south}) {
        EXPECT_FALSE(plant->Service.Logged(RefusalLine)) << plant->Service.LogText();
        EXPECT_EQ(plant->Service.Stop(SIGTERM, 10000).ExitCode, 0);
        EXPECT_TRUE(InOrder(::testing::PrintToString(plant->Journal()), {"Программа контроля загружена."}));
    }
    CleanAsTheService(north);
}

// The rows kept through an outage go back into the plant's own database.
TEST(PlantDatabase, SpoolReplaysIntoThePlantsDatabase)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2), "plant_north");
    plant.Main["MaxWriteCount"] = "0";
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return !plant.MinuteRows().empty(); }, 30000)) << plant.Service.LogText();
    const TDateTime stopped = Now();
    plant.Server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows("minute") >= 2; }, 150000)) << plant.Service.LogText();
    plant.Server.Start();
    const TDateTime started = Now();
    ASSERT_TRUE(WaitUntil([&] { return plant.SpoolRows() == 0; }, 30000)) << plant.Service.LogText();
    EXPECT_TRUE(HoldsEvery(plant.MinuteRows(), MinutesBetween(stopped, started)))
        << ::testing::PrintToString(plant.MinuteRows());
    EXPECT_FALSE(plant.Service.Logged(RefusalLine)) << plant.Service.LogText();
}

// A privilege taken from the running service's account: the server's
// refusal is told once, though the statement fails every second.
TEST(PlantDatabase, PrivilegeRefusalIsToldOnce)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2), "plant_north");
    plant.Start();
    ASSERT_TRUE(plant.StateAdvances(30000)) << plant.Service.LogText();
    for (const char* host : {"localhost", "127.0.0.1"})
        plant.Db().Execute("REVOKE UPDATE ON `plant\\_north`.* FROM '" + plant.Login() + "'@'" + host + "'");
    // A new session sees the grants as they are now.
    plant.Db().Execute("KILL USER '" + plant.Login() + "'");
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(RefusalLine); }, 30000)) << plant.Service.LogText();
    const int failed = plant.Service.CountLogged("*** SQL error: 'UPDATE last_state");
    // Several more cycles' updates are refused, none of them told again.
    const std::string state = plant.StateMoment();
    EXPECT_FALSE(WaitUntil([&] { return plant.StateMoment() != state; }, 5000));
    EXPECT_EQ(plant.Service.CountLogged(RefusalLine), 1) << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged("UPDATE command denied to user '" + plant.Login() + "'"), 1)
        << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged("*** SQL error: 'UPDATE last_state"), failed) << plant.Service.LogText();
}

}  // namespace
