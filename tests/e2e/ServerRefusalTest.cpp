// The database server refuses the service, each way a plant meets it: the
// log says why, once, in the server's own words, and no minute is lost.
#include "Plant.h"

#include "db/SqlText.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Ends the service's sessions, so that it has to log in again.
void KillServiceSessions(TPlant& plant)
{
    const TSqlTable sessions = plant.Db().Query("select id from information_schema.processlist where user = " +
                                                SqlQuote(plant.Login()));
    for (const auto& row : sessions.Rows)
        plant.Db().Execute("KILL " + std::to_string(std::get<std::int64_t>(row[0])));
}

void SetServicePassword(TPlant& plant, const std::string& password)
{
    for (const char* host : {"localhost", "127.0.0.1"})
        plant.Db().Execute("ALTER USER " + SqlQuote(plant.Login()) + "@" + SqlQuote(host) + " IDENTIFIED BY " +
                           SqlQuote(password));
}

// Connections of the administrator that take what the server has room for.
std::vector<std::unique_ptr<TSqlConnection>>& Fillers()
{
    static std::vector<std::unique_ptr<TSqlConnection>> fillers;
    return fillers;
}

// The server is left with no room for another client: the fewest
// connections it allows, all taken (the service's ended first).
void TakeEveryConnection(TPlant& plant)
{
    plant.Db().Execute("SET GLOBAL max_connections = 10");
    KillServiceSessions(plant);
    const auto connected = [&] {
        return SqlValueAsDouble(plant.Db().SelectValue(
            "select variable_value Rez from information_schema.global_status where variable_name = "
            "'THREADS_CONNECTED'",
            "Rez"));
    };
    WaitUntil(
        [&] {
            while (connected() < 10) {
                Fillers().push_back(std::make_unique<TSqlConnection>());
                plant.Database.Configure(*Fillers().back(), "");
                Fillers().back()->Connect();
            }
            return plant.Number("select count(*) from information_schema.processlist where user = " +
                                SqlQuote(plant.Login())) == 0;
        },
        2000, 1);
}

struct TServerFault {
    const char* Name;
    void (*Break)(TPlant&);
    void (*Mend)(TPlant&);
    // What the log holds once.
    const char* Told;
};

const TServerFault Faults[] = {
    {"ReadOnly", [](TPlant& p) { p.Db().Execute("SET GLOBAL read_only = 1"); },
     [](TPlant& p) { p.Db().Execute("SET GLOBAL read_only = 0"); },
     "Сервер MySQL отказал: 1290 The MariaDB server is running with the --read-only option"},
    {"PasswordChanged",
     [](TPlant& p) {
         SetServicePassword(p, "changed");
         KillServiceSessions(p);
     },
     [](TPlant& p) { SetServicePassword(p, TPlant::ServicePassword); }, "Access denied for user 'vireya_service'"},
    {"TooManyConnections", TakeEveryConnection,
     [](TPlant& p) {
         p.Db().Execute("SET GLOBAL max_connections = 151");
         Fillers().clear();
     },
     "Too many connections"},
};

class ServerRefusal : public ::testing::TestWithParam<TServerFault> {};

TEST_P(ServerRefusal, ReasonIsToldOnceAndNoMinuteIsLost)
{
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    ASSERT_TRUE(plant.StartStoring()) << plant.Service.LogText();

    const TDateTime broken = Now();
    GetParam().Break(plant);
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged(GetParam().Told); }, 20000)) << plant.Service.LogText();
    // Ten cycles and more meet the refusal.
    ASSERT_TRUE(WaitUntil([&] { return Now() - broken > 12.0 / 86400; }, 20000));
    GetParam().Mend(plant);
    const TDateTime mended = Now();

    EXPECT_TRUE(plant.StateAdvances(15000)) << plant.Service.LogText();
    EXPECT_TRUE(WaitUntil([&] { return HoldsEvery(plant.MinuteRows(), MinutesBetween(broken, mended)); }, 30000))
        << ::testing::PrintToString(plant.MinuteRows()) << plant.Service.LogText();
    EXPECT_EQ(plant.Service.CountLogged(GetParam().Told), 1) << plant.Service.LogText();
    // At most the one statement that met the refusal first and was dropped.
    EXPECT_LE(plant.Service.CountLogged("*** SQL error"), 1) << plant.Service.LogText();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerRefusal, ::testing::ValuesIn(Faults),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
