// Statements the server refuses, on a server of the test's own and with an
// account that is not the server's administrator: the server's reason is
// told once, with its number, however many statements meet it; the rows
// worth keeping wait in the spool and are stored once the server takes them.
#include "EventRing.h"
#include "PrivateServer.h"
#include "SpooledWork.h"
#include "TestDatabase.h"
#include "WaitUntil.h"

#include "db/Journal.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"

#include <gtest/gtest.h>

namespace {

// Prefix of the event line that tells a refusal; each outage must produce exactly one such line.
const char* const RefusedLine = "Сервер MySQL отказал: ";

// One way to make the server refuse the service account's statements. Break causes it and Mend
// undoes it, both run through the administrator's connection.
struct TRefusal {
    const char* Name;
    const char* Break;
    const char* Mend;
    // How the one line of the refusal begins.
    const char* Told;
    // The UPDATE of last_state is refused too, and dropped.
    bool StateRefused;
};

// read_only refuses every write of the non-administrator account, the journal and state statements
// included. Renaming pu_data away refuses only the minute REPLACE, so control_log and last_state
// still take their rows.
const TRefusal Refusals[] = {
    {"ReadOnlyServer", "SET GLOBAL read_only = 1", "SET GLOBAL read_only = 0",
     "Сервер MySQL отказал: 1290 The MariaDB server is running with the --read-only option", true},
    {"TableRenamedAway", "RENAME TABLE pu_data TO pu_data_away", "RENAME TABLE pu_data_away TO pu_data",
     "Сервер MySQL отказал: 1146 Table 'vireya_refusal.pu_data' doesn't exist", false},
};

class ServerRefusalTest : public ::testing::TestWithParam<TRefusal>, protected TSpooledWork {
protected:
    ServerRefusalTest() : TSpooledWork("vireya_refusal") {}

    // The administrator builds vireya_refusal and adds PLS to both tables so the statements of
    // Cycle match them. last_state gets one row for the UPDATE to hit. The service account gets
    // only data privileges, so SET GLOBAL and RENAME stay with Admin. TakeEvents clears the
    // setup's lines.
    void SetUp() override
    {
        Server.Configure(Admin, "");
        Admin.Connect();
        CreateDatabaseFromScripts(Admin, "vireya_refusal", false);
        for (const char* table : {"pu_data", "last_state"})
            Admin.Execute(std::string("ALTER TABLE ") + table + " ADD COLUMN PLS DOUBLE");
        Admin.Execute("INSERT INTO last_state (RecMoment) VALUES (NOW())");
        Admin.Execute("CREATE USER 'service'@'localhost' IDENTIFIED BY 'secret'");
        Admin.Execute("GRANT SELECT, INSERT, UPDATE, DELETE ON vireya_refusal.* TO 'service'@'localhost'");
        Server.Configure(Connection, "vireya_refusal");
        SetConnectionParam(Connection, "User_Name", "service");
        SetConnectionParam(Connection, "Password", "secret");
        Connection.Connect();
        TakeEvents();
    }

    // One control cycle's statements of second `n`, and a tick of the work timer.
    void Cycle(int n)
    {
        // Minute text of cycle n, with a zero added below 10; for example, n = 7 gives "2024-03-01
        // 12:07:00".
        const std::string minute = "2024-03-01 12:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ":00";
        const std::string replace = "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '" + minute + "' , " +
                                    std::to_string(n) + ")";
        Work.QueueStateUpdate("UPDATE last_state SET RecMoment=Now(), `PLS`=" + std::to_string(n));
        Work.QueueKept({MinuteRowKind, minute, replace, replace});
        // The journal row falls 5 seconds into the same minute and takes n as its NPP.
        const TDateTime moment = EncodeDateTime({2024, 3, 1, 12, static_cast<std::uint16_t>(n), 5});
        Work.QueueKept({JournalRowKind, FormatDateTime("yyyy-mm-dd hh:nn:ss", moment),
                        TJournal::JournalStatement(moment, n, "row " + std::to_string(n), ""),
                        TJournal::JournalReplay(moment, n, "row " + std::to_string(n), "")});
        Work.TimerMySQL_workTimer(false, false, 240);
    }
    double Value(const std::string& sql) { return SqlValueAsDouble(Admin.SelectValue(sql, "Rez")); }

    TPrivateServer Server;
    TSqlConnection Admin;
};

TEST_P(ServerRefusalTest, ReasonIsToldOnceAndTheRowsWaitUntilTheServerTakesThem)
{
    Admin.Execute(GetParam().Break);
    for (int n = 0; n < 10; ++n)
        Cycle(n);
    // Ten cycles met the refusal. The test expects one refusal line, plus one SQL error line for
    // the dropped state UPDATE when read_only refuses it, so 2 events instead of 1.
    const auto events = TakeEvents();
    const auto refused = Starting(events, RefusedLine);
    ASSERT_EQ(refused.size(), 1u) << ::testing::PrintToString(events);
    EXPECT_EQ(refused[0].rfind(GetParam().Told, 0), 0u) << refused[0];
    EXPECT_EQ(Starting(events, "*** SQL error: 'UPDATE last_state").size(), GetParam().StateRefused ? 1u : 0u);
    EXPECT_EQ(events.size(), GetParam().StateRefused ? 2u : 1u) << ::testing::PrintToString(events);
    // A refusal leaves the session open, unlike a lost server.
    EXPECT_TRUE(Connection.Connected());
    // Under read_only, 10 minute rows and 10 journal rows wait, giving 20. With the table renamed,
    // only the 10 minute rows wait, because control_log took the journal rows.
    EXPECT_EQ(Spool.Depth(), GetParam().StateRefused ? 20 : 10);

    // Once mended, cycle 10 adds one more of each row. The loop then ticks for up to 20000 ms
    // until the spool is empty.
    Admin.Execute(GetParam().Mend);
    Cycle(10);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Work.TimerMySQL_workTimer(false, false, 240);
            return Spool.Depth() == 0;
        },
        20000));
    // 11 minute rows and 11 journal rows: each is stored once, none lost or doubled. last_state
    // holds 10 from the last cycle, because the UPDATEs refused earlier were dropped.
    EXPECT_EQ(Value("select count(*) Rez from vireya_refusal.pu_data"), 11);
    EXPECT_EQ(Value("select count(*) Rez from vireya_refusal.control_log"), 11);
    EXPECT_EQ(Value("select PLS Rez from vireya_refusal.last_state"), 10);
    // Recovery is told with a single line.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Сервер MySQL снова выполняет запросы службы."});
}

INSTANTIATE_TEST_SUITE_P(Refusals, ServerRefusalTest, ::testing::ValuesIn(Refusals),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
