/*
 * Connects to the configured server with a short timeout, then reports in order: link encryption,
 * clock skew, grants, tables, schema version, signal layout and signal columns. Checks that need a
 * missing table are skipped. Any exception a query throws after connecting ends the run with one
 * failed "query" line. The layout that was read is returned; nothing is returned when connecting
 * failed, the layout could not be read, or a query failed.
 */
#include "shell/DatabaseCheck.h"

#include "acquisition/ConnectionKeys.h"
#include "db/RecordStatements.h"
#include "db/SchemaUpgrade.h"
#include "db/ServerClock.h"
#include "db/SqlText.h"
#include "db/TlsLink.h"
#include "eventlog/Utils.h"
#include "shell/GrantCheck.h"
#include "signals/SignalModel.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The seven tables MissingTables looks for, each matched through Contains.
const char* const tableNames[] = {"signal", "kalibr", "pu_data", "last_state", "setup", "control_vector",
                                  "control_log"};
// The cycle stores nothing with more signals than this.
constexpr int MaxCycleSignals = 90;
// A server that does not answer is given this long, not the service's 60 s.
const char* const connectTimeoutSeconds = "10";

std::string Text(const TSqlValue& value)
{
    // Strings pass through; any other value is read as a number and formatted by FloatToSqlStr.
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    return FloatToSqlStr(SqlValueAsDouble(value));
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    // Compares with SameText rather than ==.
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

std::vector<std::string> Column(TSqlConnection& db, const std::string& sql, const char* column)
{
    std::vector<std::string> names;
    for (const TSqlValue& v : db.SelectColumn(sql, column))
        names.push_back(Text(v));
    return names;
}

std::string Account(const TConfig& c)
{
    // The password itself never enters the text, only whether one is set.
    return c.Comp + " as " + c.Login + " (password " + (c.Password.empty() ? "not set" : "set") + "), database " +
           c.Database + ", TLS " + c.Tls;
}

bool Connect(TCheckReport& report, TSqlConnection& db, const TConfig& c)
{
    ConfigureConnection(db, c);
    // Set after ConfigureConnection, so this is the last value given for ConnectTimeout.
    SetConnectionParam(db, "ConnectTimeout", connectTimeoutSeconds);
    try {
        db.Connect();
        const std::string version = Text(db.SelectValue("select version() as v", "v"));
        report.Ok("server", Account(c) + ": connected to " + version);
        return true;
    } catch (const ESqlError& e) {
        report.Failed("server", Account(c) + ": " + e.what() + " (error " + std::to_string(e.Code) + ")");
        return false;
    }
}

// How the link is protected: plant data and the login cross the network in
// clear text when a server elsewhere is used without TLS.
std::string CertificateCheck(const TConfig& c)
{
    // Any mode other than Verify is reported as unchecked.
    if (ParseTlsMode(c.Tls) != TTlsMode::Verify)
        return "the server's certificate not checked (Tls=on)";
    return "the server's certificate checked against " + (c.TlsCa.empty() ? std::string("the system's CAs") : c.TlsCa);
}

void CheckLink(TCheckReport& report, TSqlConnection& db, const TConfig& c)
{
    const std::string version = Text(db.SelectValue("show status like 'Ssl_version'", "Value"));
    // An empty Ssl_version means the session is not encrypted; only then does the server's host
    // decide between a warning and Ok.
    if (!version.empty())
        report.Ok("TLS", "encrypted (" + version + "), " + CertificateCheck(c));
    else if (!OnThisHost(ParseServerList(c.Comp)))
        report.Warning("TLS", "not encrypted: the server is on another host, so the rows, the setpoints and the "
                              "login cross the network in clear text; set Tls=verify and TlsCa");
    else
        report.Ok("TLS", "not encrypted (the server is on this host)");
}

// The service dates its rows by the server's clock whatever the host's says,
// but a host clock that differs dates the event log differently from the
// tables, and the service warns of it at every start.
void CheckClock(TCheckReport& report, TSqlConnection& db)
{
    TServerClock clock;
    // A failed Measure and an empty SkewSeconds end in the same warning.
    const std::optional<double> skew = clock.Measure(db) ? clock.SkewSeconds() : std::nullopt;
    if (!skew) {
        report.Warning("clock", "the server did not tell its time");
        return;
    }
    const std::string both = "host " + ClockText(clock.HostNow()) + ", server " + ClockText(clock.Now());
    // Shows the rounded magnitude: a skew of -2.6 s reads as "3 s", then "behind".
    const std::string seconds = std::to_string(std::llround(std::fabs(*skew))) + " s";
    // A skew exactly at the limit still counts as agreeing.
    if (std::fabs(*skew) <= TServerClock::SkewLimitSeconds)
        report.Ok("clock", "the host's clock agrees with the server's within " + seconds + " (" + both + ")");
    else
        report.Warning("clock", "the host's clock is " + seconds + (*skew > 0 ? " ahead of" : " behind") +
                                    " the server's (" + both + "): the rows take the server's time, the event "
                                    "log the host's; set the host's clock (NTP)");
}

// Each privilege the service needs that SHOW GRANTS does not give.
void CheckGrants(TCheckReport& report, TSqlConnection& db, const TConfig& c)
{
    std::vector<std::string> grants;
    // Each grant is the first column of one SHOW GRANTS row.
    for (const auto& row : db.Query("show grants").Rows)
        grants.push_back(Text(row.at(0)));
    const std::vector<std::string> missing = MissingPrivileges(grants, c.Database);
    // One failed line per missing privilege, so the summary counts each one.
    for (const std::string& privilege : missing)
        report.Failed("privileges", "the account lacks " + privilege + " (see README, the service's account)");
    if (missing.empty())
        report.Ok("privileges", "every privilege the service needs");
}

// The tables the service uses that the database lacks.
std::vector<std::string> MissingTables(TCheckReport& report, TSqlConnection& db, const std::string& database)
{
    // SHOW TABLES names its column after the database: for database plant it is Tables_in_plant.
    const std::vector<std::string> present = Column(db, "show tables", ("Tables_in_" + database).c_str());
    std::vector<std::string> missing;
    for (const char* name : tableNames)
        if (!Contains(present, name))
            missing.push_back(name);
    if (missing.empty())
        report.Ok("tables", "all seven present");
    else
        report.Failed("tables", "missing: " + Joined(missing) + " (the service never creates tables; see sql/schema.sql)");
    return missing;
}

void CheckVersion(TCheckReport& report, TSqlConnection& db)
{
    const std::optional<double> version = DatabaseVersion(db);
    const std::string shown = version ? "BaseVer " + FloatToSqlStr(*version) : "no BaseVer row";
    // No BaseVer row counts as version 0, which takes the upgrade path below.
    if (version.value_or(0) >= UpgradedDatabaseVersion) {
        report.Ok("schema version", shown + ": up to date");
        return;
    }
    // The upgrade adds AR1 to both tables; a column already there fails it.
    std::vector<std::string> holders;
    // Either table already having AR1 is enough for the upgrade to fail.
    for (const char* table : {"pu_data", "last_state"})
        if (Contains(Column(db, std::string("show fields from ") + table, "Field"), "AR1"))
            holders.push_back(table);
    if (!holders.empty()) {
        report.Failed("schema version", shown + ": the upgrade due at the next start adds AR1, which " +
                                            Joined(holders) + " already has; it fails, and so does every "
                                            "configuration load (\"Ошибка в LoadConfig\")");
        return;
    }
    report.Warning("schema version", shown + ": the service upgrades the database at its next start (column "
                                             "AR1 in pu_data and last_state, signal AR1, BaseVer 2.01)");
}

std::string BusSummary(const std::vector<TSignalSet>& records)
{
    // std::map keeps buses in name order, so counts read like "(no bus) 1, A 3, B 2"; records with
    // empty names are not counted.
    std::map<std::string, int> buses;
    for (const auto& s : records)
        if (!s.SignalName.empty())
            ++buses[s.BusName.empty() ? "(no bus)" : s.BusName];
    std::vector<std::string> parts;
    for (const auto& [bus, count] : buses)
        parts.push_back(bus + " " + std::to_string(count));
    return Joined(parts);
}

void ReportLayout(TCheckReport& report, const TSignalLayout& layout)
{
    // A TooMany layout gets only this line; no calibration line follows.
    if (layout.TooMany) {
        report.Failed("signal layout", "more than 100 signals: the service loads none of them");
        return;
    }
    const int count = static_cast<int>(layout.Records.size());
    const std::string summary = std::to_string(count) + " signals (" + BusSummary(layout.Records) + ")";
    // Both 0 and 91 signals fail while 90 passes; the derived-layout warning applies only to a
    // count in range.
    if (count < 1 || count > MaxCycleSignals)
        report.Failed("signal layout", summary + ": a cycle stores values only with 1 to 90 signals");
    else if (layout.Derived)
        report.Warning("signal layout", "table signal is empty: the service derives " + summary +
                                            " from the columns of pu_data at its next start and writes them");
    else
        report.Ok("signal layout", summary);
    if (!layout.Uncalibrated.empty())
        report.Warning("calibration", "no points for " + Joined(layout.Uncalibrated) +
                                          ": read 1:1; the service writes (0, 0), (100, 100) into kalibr "
                                          "at its next start");
    else
        report.Ok("calibration", "every signal has its points");
}

// Every signal needs its column in pu_data, every one but the setpoint
// outputs in last_state: a missing one makes each of the cycle's statements fail.
void CheckColumns(TCheckReport& report, TSqlConnection& db, const TSignalLayout& layout)
{
    // false checks pu_data and true checks last_state, where write signals are left out.
    for (const bool state : {false, true}) {
        const std::string table = state ? "last_state" : "pu_data";
        const std::vector<std::string> present = Column(db, "show fields from " + table, "Field");
        std::vector<std::string> missing;
        for (const auto& s : layout.Records)
            if (!s.SignalName.empty() && !(state && IsWriteSignal(s.Direction)) && !Contains(present, s.SignalName))
                missing.push_back(s.SignalName);
        if (missing.empty())
            report.Ok(table, "a column for every signal");
        else
            report.Failed(table, "no column for " + Joined(missing) + ": every " +
                                     (state ? "update of the current state" : "minute row") +
                                     " fails (\"*** SQL error\"); add it: ALTER TABLE " + table + " ADD " +
                                     missing.front() + " DOUBLE");
    }
}

}  // namespace

std::optional<TSignalLayout> CheckDatabase(TCheckReport& report, const TConfig& config)
{
    report.Begin("database");
    TSqlConnection db;
    if (!Connect(report, db, config))
        return std::nullopt;
    try {
        CheckLink(report, db, config);
        CheckClock(report, db);
        CheckGrants(report, db, config);
        const std::vector<std::string> missing = MissingTables(report, db, config.Database);
        // The schema version is checked only while setup exists.
        if (!Contains(missing, "setup"))
            CheckVersion(report, db);
        // Without signal, kalibr or pu_data the layout is not read, so nothing further is reported
        // and no layout is returned.
        if (Contains(missing, "signal") || Contains(missing, "kalibr") || Contains(missing, "pu_data"))
            return std::nullopt;
        TSignalLayout layout = ReadSignalLayout(db);
        ReportLayout(report, layout);
        // CheckColumns covers pu_data too, so a missing last_state skips both column checks.
        if (!Contains(missing, "last_state"))
            CheckColumns(report, db, layout);
        return layout;
    } catch (const std::exception& e) {
        report.Failed("query", std::string("the server refused a read: ") + e.what());
        return std::nullopt;
    }
}
