// `vireya --check` on a plant of its own: a report line per check, the exit
// status, and nothing changed in the database, the home folder or the devices.
#include "Plant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// The demo layout's devices held still, so that the values read are known.
const char* const StillLine1 = R"(
1 53 float32 16
1 55 float32 30
1 35 int16   400
1 61 float32 1.8
3 53 float32 40
3 55 float32 55
2 10 float32 400
2 12 int16   5000
)";
// Slave 1, register 6 here is the raw 30 that DemoPlantIsAllOk expects for T2.
const char* const StillLine2 = R"(
1 4 float32 45
1 6 float32 30
)";

struct TReportLine {
    std::string Status, Subject, Text;
};

// One run of the check: the exit status, stdout followed by stderr for failure messages, and the
// parsed report lines. Lines stays empty unless the run used --json.
struct TCheckRun {
    int Exit = -1;
    std::string Out;
    std::vector<TReportLine> Lines;

    // The line about `subject`; the test fails when there is none.
    TReportLine Line(const std::string& subject) const
    {
        // The first line with the subject wins. ADD_FAILURE does not stop the test, so the caller
        // then compares an empty line and its own expectation fails as well.
        for (const auto& line : Lines)
            if (line.Subject == subject)
                return line;
        ADD_FAILURE() << "no line about " << subject << " in\n" << Out;
        return {};
    }
    // A set, so a subject reported twice with the same status counts once; callers only test it
    // for emptiness.
    std::set<std::string> Subjects(const std::string& status) const
    {
        std::set<std::string> subjects;
        for (const auto& line : Lines)
            if (line.Status == status)
                subjects.insert(line.Subject);
        return subjects;
    }
};

// The 120000 timeout covers checks that wait on an unreachable server or a silent device.
TCheckRun RunCheck(const fs::path& home, bool json)
{
    std::vector<std::string> argv{TServiceProcess::Program(), "--check", "--home", home.string()};
    if (json)
        argv.push_back("--json");
    const TChildResult result = RunProcess(argv, {}, 120000);
    TCheckRun run{result.ExitCode, result.Out + result.Err, {}};
    if (!json)
        return run;
    // Only stdout is parsed, so stderr text cannot spoil the JSON. Output that is not JSON leaves
    // Lines empty and "passed" false.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(result.Out)).object();
    for (const auto& check : root["checks"].toArray()) {
        const QJsonObject line = check.toObject();
        run.Lines.push_back({line["status"].toString().toStdString(), line["subject"].toString().toStdString(),
                             line["text"].toString().toStdString()});
    }
    // The report's own verdict must agree with the exit status: passed exactly when the exit is 0.
    EXPECT_EQ(root["passed"].toBool(), result.ExitCode == 0) << result.Out;
    return run;
}

// What the check must leave as it found it.
struct TSnapshot {
    std::string Tables;
    std::string Ini;
    std::set<std::string> HomeFiles;
    bool operator==(const TSnapshot&) const = default;
};

// Records the database tables' checksums, the INI text and the list of paths under the home
// folder. With withTables false, Tables stays empty.
TSnapshot Take(TPlant& plant, bool withTables)
{
    TSnapshot snapshot;
    if (withTables)
        for (const auto& row :
             plant.Db().Query("checksum table `signal`, kalibr, pu_data, last_state, setup, control_vector, "
                              "control_log extended").Rows)
            snapshot.Tables += std::get<std::string>(row[0]) + "=" + std::to_string(SqlValueAsDouble(row[1])) + ";";
    snapshot.Ini = ReadFileText(plant.Home.Path() / "vireya.INI");
    // Only paths are kept here, so files added or removed under home are caught, while vireya.INI
    // is the only file whose content is compared.
    for (const auto& entry : fs::recursive_directory_iterator(plant.Home.Path()))
        snapshot.HomeFiles.insert(entry.path().string());
    return snapshot;
}

class ServiceCheck : public ::testing::Test {
protected:
    // Each test gets a fresh plant whose devices answer the fixed values above.
    TPlant Plant{StillLine1, StillLine2};
};

TEST_F(ServiceCheck, DemoPlantIsAllOk)
{
    Plant.WriteIni();
    // The INI is written first so that the snapshot and the check both see the same file.
    const TSnapshot before = Take(Plant, true);
    const TCheckRun run = RunCheck(Plant.Home.Path(), true);
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_TRUE(run.Subjects("warning").empty()) << run.Out;
    EXPECT_TRUE(run.Subjects("FAILED").empty()) << run.Out;
    // Raw register values from StillLine1/StillLine2 and the calibrated values the plant's
    // calibration turns them into, for example AR1 raw 400 reported as 40.
    const std::pair<const char*, const char*> values[] = {
        {"PLS", "JUMO slave 1, register 53, FLOAT: raw 16, calibrated 2.2"},
        {"AR1", "JUMO slave 1, register 35, INT: raw 400, calibrated 40"},
        {"G_1T1", "ITM22 slave 2, register 12, INT: raw 5000, calibrated 500"},
        {"T2", "TRM202 slave 1, register 6, FLOAT: raw 30, calibrated 30"},
    };
    for (const auto& [signal, text] : values)
        EXPECT_EQ(run.Line(signal).Text, text);
    for (const char* subject : {"vireya.INI", "server", "TLS", "clock", "privileges", "tables", "schema version",
                                "signal layout", "pu_data", "last_state", "line 1", "line 2", "LOG folder", "spool"})
        EXPECT_EQ(run.Line(subject).Status, "ok") << subject;
    EXPECT_EQ(run.Line("Password").Text, "set");
    EXPECT_EQ(run.Line("layout copy").Text, "no copy yet: a start while the server is away waits for it");
    EXPECT_EQ(run.Line("TLS").Text, "not encrypted (the server is on this host)");
    EXPECT_EQ(run.Line("privileges").Text, "every privilege the service needs");
    EXPECT_EQ(run.Line("spool").Text, "no spool");
    EXPECT_EQ(run.Line("endpoint").Text, "not configured: [Metrics] MetricsListen is empty");
    // 2 + 2 + 6 + 2 gives the 12 signals of the demo layout.
    EXPECT_EQ(run.Line("signal layout").Text, "12 signals (CALC 2, ITM22 2, JUMO 6, TRM202 2)");
    // The setpoint output is never written, nor read.
    EXPECT_EQ(Plant.Line1.Writes(), "");
    EXPECT_EQ(Take(Plant, true), before);

    const TCheckRun text = RunCheck(Plant.Home.Path(), false);
    EXPECT_EQ(text.Exit, 0);
    // The text report groups lines under headings and pads the status to a column, which is why
    // the match includes the spaces.
    EXPECT_NE(text.Out.find("\ndevices\n  ok       AR1 "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("\nsummary: 53 ok, 0 warnings, 0 FAILED\n"), std::string::npos) << text.Out;
}

// Each privilege the account lacks is one FAILED line, read from SHOW GRANTS.
TEST_F(ServiceCheck, NamesEachMissingPrivilege)
{
    Plant.WriteIni();
    // The account exists for both hosts, so a privilege is revoked from each; otherwise the check
    // could read it from the other account.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        const std::string account = "'" + Plant.Login() + "'@'" + host + "'";
        Plant.Db().Execute("REVOKE DELETE ON `vireya`.* FROM " + account);
        Plant.Db().Execute("REVOKE DROP ON `vireya`.`last_state` FROM " + account);
    }
    const TCheckRun run = RunCheck(Plant.Home.Path(), false);
    EXPECT_EQ(run.Exit, 1) << run.Out;
    for (const char* missing : {"DELETE on vireya.*", "DROP on vireya.last_state"})
        EXPECT_NE(run.Out.find("the account lacks " + std::string(missing)), std::string::npos) << run.Out;
    // ALTER was not revoked, so a line about it would mean the check reports privileges the
    // account still holds.
    EXPECT_EQ(run.Out.find("lacks ALTER"), std::string::npos) << run.Out;
}

// One fault each: the line that names it, and the exit status.
struct TFault {
    std::string Name;
    // Changes the plant before the snapshot is taken.
    std::function<void(TPlant&)> Arrange;
    // Between the snapshot and the check, and undone after it (the server
    // stopped, a device silenced).
    std::function<void(TPlant&)> Break, Mend;
    std::string Subject, Status, Text;
    int Exit;
};

// Lets gtest print a failing parameter by its name rather than the bytes of its std::function
// members.
void PrintTo(const TFault& fault, std::ostream* out)
{
    *out << fault.Name;
}

class ServiceCheckFault : public ServiceCheck, public ::testing::WithParamInterface<TFault> {};

TEST_P(ServiceCheckFault, NamedWithItsStatusAndNothingChanged)
{
    const TFault& fault = GetParam();
    Plant.WriteIni();
    if (fault.Arrange)
        fault.Arrange(Plant);
    const TSnapshot before = Take(Plant, true);
    if (fault.Break)
        fault.Break(Plant);
    const TCheckRun run = RunCheck(Plant.Home.Path(), true);
    if (fault.Mend)
        fault.Mend(Plant);
    EXPECT_EQ(run.Exit, fault.Exit) << run.Out;
    const TReportLine line = run.Line(fault.Subject);
    EXPECT_EQ(line.Status, fault.Status) << run.Out;
    // The expected text only has to be contained in the line's text, so the case list can give
    // stable fragments.
    EXPECT_NE(line.Text.find(fault.Text), std::string::npos) << line.Text;
    EXPECT_EQ(Plant.Line1.Writes(), "");
    EXPECT_EQ(Take(Plant, true), before);
}

// A spool in the write-ahead-log mode that the service keeps it in, closed.
void WriteSpool(const fs::path& file)
{
    // Builds the file with the sqlite3 tool: WAL journal mode and two rows, one minute and one
    // journal, which is the exact count the SpoolWaits case expects.
    const TChildResult r = RunProcess(
        {"sqlite3", file.string(),
         "pragma journal_mode=wal; create table spool(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
         "rec_moment TEXT NOT NULL, statement TEXT NOT NULL); "
         "insert into spool(kind, rec_moment, statement) values ('minute', '2024-03-01 12:00:00', 'replace ...'), "
         "('journal', '2024-03-01 12:00:05', 'insert ...');"});
    // An ASSERT in a void helper only returns from the helper; the calling test goes on to run the
    // check.
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
}

void SetIni(TPlant& plant, const std::string& key, const std::string& value)
{
    (plant.Main.count(key) ? plant.Main : plant.MySql)[key] = value;
    plant.WriteIni();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServiceCheckFault,
    ::testing::Values(
        TFault{"ServerStopped", {}, [](TPlant& p) { p.Server.Stop(); }, [](TPlant& p) { p.Server.Start(); },
               "server", "FAILED", "Can't connect to server on '127.0.0.1'", 1},
        TFault{"WrongPassword", [](TPlant& p) { p.Service.SetPassword("не тот"); }, {}, {},
               "server", "FAILED", "Access denied for user 'vireya_service'", 1},
        TFault{"MissingPuDataColumn", [](TPlant& p) { p.Db().Execute("ALTER TABLE pu_data DROP COLUMN G41"); },
               {}, {}, "pu_data", "FAILED", "no column for G41", 1},
        TFault{"AbsentPort", [](TPlant& p) { SetIni(p, "TRM_PortName", "/dev/vireya-no-such-port"); }, {}, {},
               "line 2", "FAILED", "/dev/vireya-no-such-port at 57600 baud: does not exist", 1},
        TFault{"OnePortForBothLines", [](TPlant& p) { SetIni(p, "TRM_PortName", p.Line1.MasterPort()); }, {}, {},
               "line 2", "FAILED", "at 57600 baud: the same device as the other line", 1},
        TFault{"SilentDevice", {}, [](TPlant& p) { p.Line2.SignalSimulator(SIGSTOP); },
               [](TPlant& p) { p.Line2.SignalSimulator(SIGCONT); }, "T1", "FAILED",
               "TRM202 slave 1, register 4, FLOAT: \"Неправильный ответ на запрос.\"", 1},
        TFault{"UpgradeDue", [](TPlant& p) { p.Db().Execute("DELETE FROM setup WHERE ConstName='BaseVer'"); }, {},
               {}, "schema version", "FAILED", "no BaseVer row: the upgrade due at the next start adds AR1", 1},
        // The service would write a derived layout and missing calibrations; the check never.
        TFault{"EmptySignalTable", [](TPlant& p) { p.Db().Execute("DELETE FROM `signal`"); }, {}, {},
               "signal layout", "warning",
               "table signal is empty: the service derives 12 signals (CALC 2, JUMO 5, V120 5) from the columns of "
               "pu_data at its next start and writes them", 1},
        TFault{"NoCalibration", [](TPlant& p) { p.Db().Execute("DELETE FROM kalibr WHERE SignalName='T1'"); }, {},
               {}, "calibration", "warning", "no points for T1: read 1:1", 0},
        TFault{"SpoolWaits", [](TPlant& p) { WriteSpool(p.Home.Path() / "spool.db"); }, {}, {}, "spool", "warning",
               "spool.db: 2 rows wait to be sent (journal 1, minute 1), the oldest of 2024-03-01 12:00:00 (minute)",
               0},
        TFault{"MistypedPort", [](TPlant& p) { SetIni(p, "Comp", p.MySql["Comp"] + "x"); }, {}, {}, "Comp",
               "FAILED", "not a host, host:port or [v6]:port with a port of 1-65535, never tried: 127.0.0.1:", 1},
        TFault{"OutOfRange", [](TPlant& p) { SetIni(p, "DatabaseSize", "10"); }, {}, {},
               "DatabaseSize", "warning", "60: the file's value is below 60: read as 60", 0}),
    [](const auto& p) { return p.param.Name; });

// The check runs beside the running service, which holds both ports.
TEST_F(ServiceCheck, PortsHeldByTheRunningServiceAreSkipped)
{
    Plant.Start();
    // A non-empty state moment means the service has stored at least one state, so it is holding
    // both ports by now.
    ASSERT_TRUE(WaitUntil([&] { return !Plant.StateMoment().empty(); }, 30000)) << Plant.Service.LogText();
    const std::string ini = ReadFileText(Plant.Home.Path() / "vireya.INI");
    const TCheckRun run = RunCheck(Plant.Home.Path(), true);
    EXPECT_EQ(run.Exit, 0) << run.Out;
    const std::string held = "held by the running service " + TServiceProcess::Program() + " (pid " +
                             std::to_string(Plant.Service.Id()) + "): not opened here";
    for (const char* line : {"line 1", "line 2"}) {
        // For each line, two warnings are expected: one for the port and one for its devices,
        // which are not read.
        const auto subject = std::count_if(run.Lines.begin(), run.Lines.end(),
                                           [&](const TReportLine& l) { return l.Subject == line && l.Status == "warning"; });
        EXPECT_EQ(subject, 2) << run.Out;  // the port, and its devices not read
    }
    EXPECT_NE(run.Line("line 1").Text.find(held), std::string::npos) << run.Out;
    EXPECT_TRUE(run.Subjects("FAILED").empty()) << run.Out;
    // The check must not rewrite the INI that the running service uses.
    EXPECT_EQ(ReadFileText(Plant.Home.Path() / "vireya.INI"), ini);
    EXPECT_TRUE(Plant.StateAdvances(10000)) << "the service reads on undisturbed";
}

}  // namespace
