/*
 * Runs TSqlWork against a private server that the test stops and restarts. The first statement
 * after the stop meets the dead session, is told as an outage and dropped. Later statements wait
 * in the queue up to its limit and run in order once the server is back. A second test checks that
 * state updates queued during the outage come down to the newest one.
 */
#include "PrivateServer.h"
#include "EventRing.h"
#include "WorkPump.h"

#include "db/SqlWork.h"

#include <gtest/gtest.h>

namespace {

// Each insert carries its number, so group_concat ordered by the auto-increment id shows the order
// in which the server ran them.
std::string Insert(int n) { return "insert into q (n) values (" + std::to_string(n) + ")"; }

TEST(ServerStop, StatementsWaitForTheServerAndRunInOrderWhenItIsBack)
{
    TPrivateServer server;
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    admin.Execute("create database vireya_stop");
    admin.Execute("create table vireya_stop.q (id int auto_increment primary key, n int)");

    TSqlConnection connection;
    server.Configure(connection, "vireya_stop");
    connection.Connect();
    TSqlWork work(connection);
    TakeEvents();

    server.Stop();
    // The first statement after the stop meets the dead session: the outage
    // is told, the statement logged and dropped, and the connection reports
    // itself closed.
    work.QueueSQL(Insert(0));
    work.TimerMySQL_workTimer(false, false, 240);
    EXPECT_FALSE(connection.Connected());
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("Потеряна связь с MySQL сервером: ", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "*** SQL error: 'insert into q (n) values (0)'");

    // With no server, 101 statements are accepted and the 102nd is refused; the tick that follows
    // runs none of them, so all 101 still wait.
    for (int n = 1; n <= 101; ++n)
        ASSERT_TRUE(work.QueueSQL(Insert(n))) << n;
    EXPECT_FALSE(work.QueueSQL(Insert(102)));
    work.TimerMySQL_workTimer(false, false, 240);
    EXPECT_EQ(work.QueueCount(), 101u);

    // After reconnecting, one tick takes 12 statements off the queue (101 to 89), which leaves
    // room to accept statement 103 behind the rest; RunQueue then empties the queue.
    server.Start();
    connection.Connect();
    work.TimerMySQL_workTimer(false, false, 240);
    EXPECT_EQ(work.QueueCount(), 89u);
    EXPECT_TRUE(work.QueueSQL(Insert(103)));
    RunQueue(work);

    // The expected text is "1,2,...,101,103": 0 was dropped at the stop and 102 was refused, and
    // every other number arrives once, in queue order.
    std::string expected;
    for (int n = 1; n <= 101; ++n)
        expected += std::to_string(n) + ",";
    expected += "103";
    TSqlConnection check;
    server.Configure(check, "vireya_stop");
    check.Connect();
    EXPECT_EQ(check.SelectValue("select group_concat(n order by id) Rez from q", "Rez"),
              TSqlValue(expected));
    // Reconnecting and running the backlog adds no event lines.
    EXPECT_TRUE(TakeEvents().empty());
}

// While the server is away the state updates of every cycle give way to the
// newest: the only UPDATE the restarted server sees carries the current values.
TEST(ServerStop, WaitingStateUpdatesReachTheServerAsTheNewestOnly)
{
    TPrivateServer server;
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    admin.Execute("create database vireya_state");
    admin.Execute("create table vireya_state.last_state (RecMoment datetime, PLS double)");
    admin.Execute("insert into vireya_state.last_state values (NOW(), 0)");
    TSqlConnection connection;
    server.Configure(connection, "vireya_state");
    connection.Connect();
    TSqlWork work(connection);

    server.Stop();
    // Five cycles during the outage, each ending with a tick, just as the control loop would run
    // them.
    for (int value = 1; value <= 5; ++value) {
        work.QueueStateUpdate("UPDATE last_state SET RecMoment=Now(), `PLS`=" + std::to_string(value));
        work.TimerMySQL_workTimer(false, false, 240);
    }
    EXPECT_EQ(work.QueuedStatements(), std::vector<std::string>{"UPDATE last_state SET RecMoment=Now(), `PLS`=5"});
    TakeEvents();

    server.Start();
    // The admin session died with the stop and has to reconnect. Logging to mysql.general_log from
    // this point records each statement the restarted server receives.
    admin.Disconnect();
    admin.Connect();
    admin.Execute("SET GLOBAL log_output = 'TABLE'");
    admin.Execute("SET GLOBAL general_log = 1");
    connection.Connect();
    RunQueue(work);
    admin.Execute("SET GLOBAL general_log = 0");
    std::vector<std::string> updates;
    for (const auto& row :
         admin.Query("select argument from mysql.general_log where argument like 'UPDATE last_state%'").Rows)
        updates.push_back(std::get<std::string>(row[0]));
    EXPECT_EQ(updates, std::vector<std::string>{"UPDATE last_state SET RecMoment=Now(), `PLS`=5"});
    EXPECT_EQ(SqlValueAsDouble(admin.SelectValue("select PLS Rez from vireya_state.last_state", "Rez")), 5);
}

}  // namespace
