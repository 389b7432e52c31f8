#include "Plant.h"

#include "TestDatabase.h"
#include "db/SqlText.h"
#include "eventlog/DateTime.h"
#include "eventlog/Utils.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

// A NULL or any other alternative gives an empty string, which `Text` and `StateMoment` pass on
// for NULL.
std::string AsText(const TSqlValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v))
        return FloatToSqlStr(*d);
    if (const auto* t = std::get_if<TSqlDateTime>(&v))
        return FormatDateTime("yyyy-mm-dd hh:nn:ss", t->Value);
    return {};
}

}  // namespace

const std::string TPlantOn::ServiceLogin = "vireya_service";
// Cyrillic letters and a quote: the stored cipher and the login must carry both.
const std::string TPlantOn::ServicePassword = "плотность'2.2";

// `CreateDatabase` must come first: it connects `Admin`, which `CreateAccounts` uses.
TPlantOn::TPlantOn(TDatabaseServer& server, const std::string& line1Map, const std::string& line2Map,
                   std::string database)
    : Database(server), DatabaseName(std::move(database)), Line1(line1Map, LineSpeed), Line2(line2Map, LineSpeed)
{
    CreateDatabase();
    CreateAccounts();
    const std::string speed = std::to_string(LineSpeed);
    Main = {{"JUMO_PortName", Line1.MasterPort()}, {"JUMO_PortSpeed", speed},
            {"TRM_PortName", Line2.MasterPort()},  {"TRM_PortSpeed", speed},
            {"AutoStart", "1"}};
    // No system service of that name: the start command must change nothing.
    MySql = {{"Comp", Database.ServerKey()}, {"Login", Login()}, {"StartTime", "0"},
             {"ServiceName", "vireya-e2e-none"}, {"Database", DatabaseName}};
}

std::string TPlantOn::DemoMap(int line)
{
    return ReadFileText(SourcePath("tools/devsim/demo-line" + std::to_string(line) + ".map"));
}

std::string TPlantOn::Login() const
{
    // For example, "plant_north" gives "vireya_service_plant_north", and "vireya" gives plain
    // "vireya_service", so plants sharing a server never share a login.
    return ServiceLogin + (DatabaseName == "vireya" ? "" : "_" + DatabaseName);
}

void TPlantOn::RunPlantScript(const std::string& arguments)
{
    // The server's own root login, whatever password the server gave it.
    TSqlConnection root;
    Database.Configure(root, "");
    // The root password goes through MYSQL_PWD, and --no-defaults stops the client from reading
    // option files; the script's SQL is piped into the client over the server's socket.
    const TChildResult made = RunProcess(
        {"env", "MYSQL_PWD=" + root.Param("Password"), "bash", "-c",
         SourcePath("scripts/create-plant-db") + " " + arguments + " | mariadb --no-defaults -u " +
             root.Param("User_Name") + " --socket=" + Database.SocketPath()});
    if (made.ExitCode != 0)
        throw std::runtime_error("create-plant-db " + arguments + " failed: " + made.Err);
}

void TPlantOn::CreateDatabase()
{
    RunPlantScript(DatabaseName + " --demo");
    Database.Configure(Admin, DatabaseName);
    Admin.Connect();
}

// The service's account has what README grants it, nothing more; another
// plant's account on the same server is another user.
void TPlantOn::CreateAccounts()
{
    const std::string login = Login();
    // Over TCP from the loopback address the server may see either host name.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        Admin.Execute("CREATE USER " + SqlQuote(login) + "@" + SqlQuote(host) + " IDENTIFIED BY " +
                      SqlQuote(ServicePassword));
        RunPlantScript(DatabaseName + " --grants " + login + "@" + host);
    }
    // IF NOT EXISTS lets several plants on one server share 'operator', which has no password; the
    // grant is repeated for each plant's database.
    Admin.Execute("CREATE USER IF NOT EXISTS 'operator'@'localhost'");
    Admin.Execute("GRANT SELECT, INSERT ON " + SqlIdent(DatabaseName) + ".control_vector TO 'operator'@'localhost'");
}

void TPlantOn::WriteIni()
{
    std::string ini;
    // Sections come out in this fixed order and keys in map order; an empty `Metrics` map still
    // writes its "[Metrics]" header.
    for (const auto& [section, keys] :
         {std::pair{"main", &Main}, std::pair{"MySQL", &MySql}, std::pair{"Metrics", &Metrics}}) {
        ini += std::string("[") + section + "]\n";
        for (const auto& [key, value] : *keys)
            ini += key + "=" + value + "\n";
    }
    WriteFileText(Home.Path() / "vireya.INI", ini);
    Service.SetPassword(ServicePassword);
}

void TPlantOn::Start()
{
    WriteIni();
    Service.Start();
}

bool TPlantOn::StartStoring()
{
    // Set before `Start` so that `WriteIni` puts it into vireya.INI.
    Main["MaxWriteCount"] = "0";
    Start();
    return WaitUntil([&] { return !MinuteRows().empty(); }, 30000);
}

TSqlConnection& TPlantOn::Db()
{
    // "do 1" only probes the session; after one failure the connection is made again, and a
    // failing `Connect` throws to the caller.
    try {
        Admin.Execute("do 1");
    } catch (const ESqlError&) {
        Admin.Disconnect();
        Admin.Connect();
    }
    return Admin;
}

std::string TPlantOn::Text(const std::string& sql)
{
    const TSqlTable table = Db().Query(sql);
    return table.Rows.empty() ? std::string() : AsText(table.Rows[0][0]);
}

double TPlantOn::Number(const std::string& sql)
{
    const TSqlTable table = Db().Query(sql);
    // No row gives 0, just as `Text` gives an empty string.
    return table.Rows.empty() ? 0 : SqlValueAsDouble(table.Rows[0][0]);
}

std::vector<std::string> TPlantOn::Journal()
{
    std::vector<std::string> rows;
    for (const auto& row :
         Db().Query("select MessageText, MessageKind from control_log order by RecMoment, NPP").Rows)
        rows.push_back(AsText(row[0]) + "|" + AsText(row[1]));
    return rows;
}

void TPlantOn::InsertSetpointAsOperator(double value)
{
    TSqlConnection client;
    SetConnectionParam(client, "HostName", Database.SocketPath());
    SetConnectionParam(client, "User_Name", "operator");
    SetConnectionParam(client, "Password", "");
    SetConnectionParam(client, "Database", DatabaseName);
    client.Connect();
    client.Execute("insert into control_vector (RecMoment, UserName, _PLSZ) values (now(), user(), " +
                   FloatToSqlStr(value) + ")");
}

std::string TPlantOn::StateMoment()
{
    return Text("select RecMoment from last_state");
}

bool TPlantOn::StateAdvances(int timeoutMs)
{
    const std::string before = StateMoment();
    return WaitUntil([&] { return StateMoment() != before; }, timeoutMs);
}

std::vector<double> TPlantOn::SetpointWrites() const
{
    std::vector<double> values;
    std::istringstream lines(Line1.Writes());
    std::string time;
    int slave = 0, reg = 0;
    double value = 0;
    // Each line is read as time, slave, register and value; reading stops at the first line
    // without that shape.
    while (lines >> time >> slave >> reg >> value)
        if (slave == 1 && reg == 61)
            values.push_back(value);
    return values;
}

long long TPlantOn::SpoolRows(const std::string& kind) const
{
    // -1 rather than 0 reports a spool that exists but cannot be opened, prepared or counted.
    if (!std::filesystem::exists(SpoolFile()))
        return 0;
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(SpoolFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The service may be writing the file; this waits up to 2 s for its lock instead of
        // failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* count = nullptr;
        const std::string sql = "select count(*) from spool" + std::string(kind.empty() ? "" : " where kind = ?1");
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(count, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(count) == SQLITE_ROW)
                rows = sqlite3_column_int64(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> TPlantOn::MinuteRows()
{
    std::vector<std::string> rows;
    for (const auto& row : Db().Query("select RecMoment from pu_data order by RecMoment").Rows)
        rows.push_back(AsText(row[0]));
    return rows;
}

bool InOrder(const std::string& log, const std::vector<std::string>& texts)
{
    // `at` moves past each match, so a text listed twice must occur twice: in log "abcabc",
    // {"bc","a"} finds "bc" at 1 and then "a" at 3.
    std::size_t at = 0;
    for (const auto& text : texts) {
        at = log.find(text, at);
        if (at == std::string::npos)
            return false;
        at += text.size();
    }
    return true;
}

std::vector<std::string> MinutesBetween(double from, double to)
{
    // Dates are in days, so one minute is 1/1440. `first` is `from` cut down to its minute, and
    // the half second keeps rounding from formatting a minute as the one before. For example, from
    // 10:03:40 to 10:05:10 gives 10:03:00, 10:04:00 and 10:05:00.
    constexpr double minute = 1.0 / 1440, halfSecond = 0.5 / 86400;
    const TDateTimeParts start = DecodeDateTime(from);
    const double first = EncodeDateTime({start.Year, start.Month, start.Day, start.Hour, start.Minute});
    std::vector<std::string> minutes;
    for (double t = first + halfSecond; t <= to; t += minute)
        minutes.push_back(FormatDateTime("yyyy-mm-dd hh:nn", t) + ":00");
    return minutes;
}

bool HoldsEvery(const std::vector<std::string>& rows, const std::vector<std::string>& minutes)
{
    // An empty `minutes` list gives true.
    return std::all_of(minutes.begin(), minutes.end(), [&](const std::string& m) {
        return std::find(rows.begin(), rows.end(), m) != rows.end();
    });
}
