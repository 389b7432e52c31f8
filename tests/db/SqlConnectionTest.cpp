/*
 * Tests TSqlConnection against a test database. They cover editing connection parameters, the
 * typed values SelectValue returns, number and string literals sent to the server and read back,
 * and what a connection reports after a failed statement or a killed session, with and without the
 * reopen switch. They also cover a private server being restarted, the host, password and port
 * forms, and loading the schema script. The fixture configures its connection from TTestDatabase
 * and connects it before each test. Db.Admin() is a second connection, which the tests use to kill
 * the first one's session.
 */
#include "PrivateServer.h"
#include "TestDatabase.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"

#include <gtest/gtest.h>

namespace {

class SqlConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Configure(Connection);
        Connection.Connect();
    }
    TTestDatabase Db;
    TSqlConnection Connection;
};

}  // namespace

TEST(SetConnectionParam, ReplacesTheFirstLineContainingTheNameElseAppends)
{
    TSqlConnection c;
    SetConnectionParam(c, "HostName", "db.plant:3307");
    EXPECT_EQ(c.Param("HostName"), "db.plant:3307");
    // A fresh TSqlConnection already has Database and ConnectTimeout lines, and setting HostName
    // leaves them as they were.
    EXPECT_EQ(c.Param("Database"), "vireya");
    EXPECT_EQ(c.Param("ConnectTimeout"), "60");
    SetConnectionParam(c, "Custom", "1");
    // No line contains "Custom", so the parameter is appended at the end as "Custom=1".
    EXPECT_EQ(c.Params().back(), "Custom=1");
    // "Name" is contained in "DriverName", the first such line.
    SetConnectionParam(c, "Name", "x");
    // Once the DriverName line has become "Name=x", looking up DriverName gives an empty string
    // instead of throwing.
    EXPECT_EQ(c.Param("DriverName"), "");
    EXPECT_EQ(c.Param("HostName"), "db.plant:3307");
    EXPECT_EQ(c.Param("Name"), "x");
}

// Each column type maps to its own TSqlValue alternative. An int comes back as int64, a varchar
// comes back as a string with its Cyrillic intact, and both a NULL column and a query with no rows
// give a null value.
TEST_F(SqlConnectionTest, ValuesKeepTheirTypes)
{
    Connection.Execute("create table t (i int, d double, s varchar(50), m datetime, n double)");
    Connection.Execute("insert into t values (42, 2.5, 'Плотность', '2013-12-10 14:03:07', NULL)");
    // The column was created as "i" and is looked up as "I", so lookup by name ignores case.
    EXPECT_EQ(Connection.SelectValue("select i from t", "I"), TSqlValue(std::int64_t{42}));
    EXPECT_EQ(Connection.SelectValue("select d from t", "d"), TSqlValue(2.5));
    EXPECT_EQ(Connection.SelectValue("select s as Rez from t", "Rez"), TSqlValue(std::string("Плотность")));
    TSqlValue m = Connection.SelectValue("select m from t", "m");
    ASSERT_TRUE(std::holds_alternative<TSqlDateTime>(m));
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", std::get<TSqlDateTime>(m).Value), "10.12.2013 14:03:07");
    EXPECT_TRUE(IsNull(Connection.SelectValue("select n from t", "n")));
    EXPECT_TRUE(IsNull(Connection.SelectValue("select i from t where i = 0", "i")));
    EXPECT_DOUBLE_EQ(SqlValueAsDouble(Connection.SelectValue("select count(*) Rez from t", "Rez")), 1);
    // Asking for a column the result does not have throws rather than giving null.
    EXPECT_THROW(Connection.SelectValue("select i from t", "missing"), ESqlError);
}

TEST_F(SqlConnectionTest, LiteralsRoundTripThroughTheServer)
{
    for (double x : {0.0, 2.01, -0.5, 1e-6, 12345.678, 1.0 / 3, 6.02e23, -2.5e-7}) {
        // Adding "+ 0e0" makes the server return a double whatever type the literal alone would
        // have.
        TSqlValue v = Connection.SelectValue("select " + FloatToSqlStr(x) + " + 0e0 as Rez", "Rez");
        // The expected value is the text parsed locally, so the check is that the server reads the
        // same number from the text as std::stod does.
        EXPECT_DOUBLE_EQ(SqlValueAsDouble(v), std::stod(FloatToSqlStr(x))) << FloatToSqlStr(x);
    }
    // The cases include embedded quotes, a backslash on its own, a backslash before a quote and a
    // trailing backslash. Each must come back byte for byte after SqlQuote.
    for (std::string s : {"Это 'тест'", "\\", "a\\'b", "\"quoted\"", "end\\"}) {
        TSqlValue v = Connection.SelectValue("select " + SqlQuote(s) + " as Rez", "Rez");
        EXPECT_EQ(v, TSqlValue(s));
    }
}

TEST_F(SqlConnectionTest, FailedStatementKeepsTheConnection)
{
    // The unquoted table name fails while the backquoted one below works. The failure throws, but
    // the connection stays usable.
    EXPECT_THROW(Connection.Execute("select * from signal"), ESqlError);
    EXPECT_TRUE(Connection.Connected());
    EXPECT_NO_THROW(Connection.Execute("insert into `signal` values ('JUMO','PLS',1,53,1,1,0,'READ')"));
    EXPECT_EQ(Connection.SelectValue("select count(*) Rez from `signal`", "Rez"),
              TSqlValue(std::int64_t{1}));
}

TEST_F(SqlConnectionTest, LostServerMarksTheConnectionClosed)
{
    // The session id is read as a double and written back with FloatToSqlStr to build the KILL
    // statement.
    auto id = SqlValueAsDouble(Connection.SelectValue("select connection_id() as Rez", "Rez"));
    Db.Admin().Execute("KILL " + FloatToSqlStr(id));
    EXPECT_THROW(Connection.Execute("update setup set Comment='' where 1=0"), ESqlError);
    EXPECT_FALSE(Connection.Connected());
    Connection.Connect();
    EXPECT_TRUE(Connection.Connected());
}

// The window's connection after a server restart: a query that finds the
// session gone runs again on a new one; a statement whose fate is unknown
// fails, and the next use opens the connection again. Without the switch the
// loss stays for its owner to handle.
TEST_F(SqlConnectionTest, LostConnectionIsReopenedByItsNextUse)
{
    const auto kill = [&] {
        const auto id = SqlValueAsDouble(Connection.SelectValue("select connection_id() as Rez", "Rez"));
        Db.Admin().Execute("KILL " + FloatToSqlStr(id));
    };
    Connection.SetReopenWhenLost(true);
    kill();
    // With the switch on, the select that finds its session gone runs again and returns its value.
    EXPECT_EQ(SqlValueAsDouble(Connection.SelectValue("select 7 as Rez", "Rez")), 7);
    kill();
    // Whether this update throws is not asserted. If it does, the connection must already be
    // marked closed.
    try {
        Connection.Execute("update setup set Comment='' where 1=0");
    } catch (const ESqlError&) {
        EXPECT_FALSE(Connection.Connected());
    }
    // The next Execute opens the connection again by itself and counts the single BaseVer row.
    EXPECT_EQ(Connection.Execute("update setup set Comment=Comment where ConstName='BaseVer'"), 1u);

    Connection.SetReopenWhenLost(false);
    kill();
    EXPECT_THROW(Connection.SelectValue("select 7 as Rez", "Rez"), ESqlError);
    // The second failure shows that, with the switch off, a later use does not open the connection
    // again either.
    EXPECT_THROW(Connection.SelectValue("select 7 as Rez", "Rez"), ESqlError);
    EXPECT_FALSE(Connection.Connected());
}

// A server restarted while the window's connection was idle: the first
// statement after it runs, once, with no error for the operator.
TEST(SqlConnectionRestart, TheFirstStatementAfterAServerRestartRuns)
{
    // A private server lets the test stop and start the server without affecting other tests.
    TPrivateServer server;
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    admin.Execute("create database vireya_restart");
    admin.Execute("create table vireya_restart.t (n int)");
    TSqlConnection connection;
    server.Configure(connection, "vireya_restart");
    connection.SetReopenWhenLost(true);
    connection.SetValidateAfterIdle(std::chrono::milliseconds(0));
    connection.Connect();
    EXPECT_EQ(connection.Execute("insert into t values (1)"), 1u);
    server.Stop();
    server.Start();
    EXPECT_EQ(connection.Execute("insert into t values (2)"), 1u);
    // The admin connection has no reopen switch, so it is connected again by hand after the
    // restart.
    admin.Connect();
    // A session the server ended under it, as a restart of a cluster node does.
    admin.Execute("KILL " + FloatToSqlStr(SqlValueAsDouble(connection.SelectValue("select connection_id() as Rez", "Rez"))));
    EXPECT_EQ(connection.Execute("insert into t values (3)"), 1u);
    // A count of exactly 3 shows that no insert ran twice after either loss.
    EXPECT_EQ(SqlValueAsDouble(connection.SelectValue("select count(*) as Rez from t", "Rez")), 3);
}

TEST_F(SqlConnectionTest, HostForms)
{
    TSqlConnection bySocket;
    Db.Configure(bySocket);
    // The socket path comes from the environment variable VIREYA_TEST_DB_SOCKET, which must be set
    // for this test.
    const char* socket = std::getenv("VIREYA_TEST_DB_SOCKET");
    ASSERT_NE(socket, nullptr);
    SetConnectionParam(bySocket, "HostName", socket);
    bySocket.Connect();
    EXPECT_TRUE(bySocket.Connected());

    TSqlConnection wrongPassword;
    Db.Configure(wrongPassword);
    // The wrong password contains a quote and Cyrillic letters. Connecting must fail with
    // ESqlError and leave the connection reported as closed.
    SetConnectionParam(wrongPassword, "Password", "не тот 'пароль'");
    EXPECT_THROW(wrongPassword.Connect(), ESqlError);
    EXPECT_FALSE(wrongPassword.Connected());

    TSqlConnection nobodyListens;
    Db.Configure(nobodyListens);
    SetConnectionParam(nobodyListens, "HostName", "127.0.0.1:1");
    EXPECT_THROW(nobodyListens.Connect(), ESqlError);
}

TEST(SqlScript, SchemaAndDemoLoad)
{
    // The expected counts (12 signals on 4 buses, BaseVer 2.01) come from the data the script
    // loads.
    TTestDatabase db(true);
    auto& c = db.Admin();
    EXPECT_EQ(SqlValueAsDouble(c.SelectValue("select count(*) Rez from `signal`", "Rez")), 12);
    auto buses = c.SelectColumn("select distinct BusName from `signal` order by BusName", "BusName");
    EXPECT_EQ(buses.size(), 4u);
    EXPECT_DOUBLE_EQ(SqlValueAsDouble(c.SelectValue(
                         "select ifnull(ConstVal,0) as rez from setup where ConstName='BaseVer'", "rez")),
                     2.01);
}
