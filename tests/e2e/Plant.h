#pragma once
#include "DatabaseServer.h"
#include "DevsimLine.h"
#include "PrivateServer.h"
#include "ServiceProcess.h"
#include "TempFolder.h"
#include "UnusedPort.h"
#include "WaitUntil.h"
#include "db/SqlConnection.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// What the service serves in a test: a database server (TPlant: one of its
// own) holding the plant's database (`vireya` unless named) made by
// scripts/create-plant-db from sql/schema.sql and sql/demo.sql, the
// service's account with the grants sql/schema.sql documents and no more,
// both serial lines with vireya-devsim playing the devices, and a home folder
// whose vireya.INI points at all of them.
class TPlantOn {
public:
    TPlantOn(TDatabaseServer& server, const std::string& line1Map, const std::string& line2Map,
             std::string database = "vireya");

    // Both lines' speed.
    static constexpr int LineSpeed = 57600;

    // The demo plant's device map of line 1 or 2 (tools/devsim).
    static std::string DemoMap(int line);

    // Keys of vireya.INI by section, to change before Start: both lines at
    // 57600 baud, AutoStart, StartTime 0, the server over TCP with an account
    // of the service's own.
    std::map<std::string, std::string> Main, MySql;
    // Keys of section [Metrics]; none unless a test sets them.
    std::map<std::string, std::string> Metrics;
    // Writes vireya.INI and stores the password with `vireya --set-password`.
    void WriteIni();
    // Writes vireya.INI and starts the program.
    void Start();
    // Starts the program with no repeated setpoint writes and waits for its
    // first minute row; false when none came.
    bool StartStoring();

    // Root on the plant's database through the server's socket; reconnects
    // once the server has been restarted.
    TSqlConnection& Db();
    // First column of the first row as text; empty for NULL or no row.
    std::string Text(const std::string& sql);
    double Number(const std::string& sql);
    // Journal rows as "text|kind", in the order they were numbered.
    std::vector<std::string> Journal();
    // Inserts a setpoint row as the account "operator", another client.
    void InsertSetpointAsOperator(double value);
    // RecMoment of last_state, which the server stamps at every update.
    std::string StateMoment();
    // last_state is updated within `timeoutMs`.
    bool StateAdvances(int timeoutMs);
    // The values the devices of line 1 received at the setpoint's register
    // (slave 1, register 61), in the order written.
    std::vector<double> SetpointWrites() const;

    // The service's spool file in the home folder.
    std::filesystem::path SpoolFile() const { return Home.Path() / "spool.db"; }
    // Rows the spool holds (of one kind when given), read beside the running
    // service; 0 while there is no file.
    long long SpoolRows(const std::string& kind = {}) const;
    // RecMoment of every pu_data row, oldest first.
    std::vector<std::string> MinuteRows();

    static const std::string ServiceLogin;
    // The service's account of this plant: ServiceLogin, with the database's
    // name beside it for a database other than `vireya`.
    std::string Login() const;
    static const std::string ServicePassword;

    TDatabaseServer& Database;
    const std::string DatabaseName;
    TDevsimLine Line1, Line2;
    TTempFolder Home{"vireya_e2e_home"};
    TServiceProcess Service{Home.Path()};

private:
    void CreateDatabase();
    void CreateAccounts();
    // Runs scripts/create-plant-db with `arguments` into the server as root.
    void RunPlantScript(const std::string& arguments);

    TSqlConnection Admin;
};

// The server of a plant of its own; a base of TPlant, so made before the plant.
struct TOwnServer {
    TPrivateServer Server{UnusedTcpPort()};
};

class TPlant : public TOwnServer, public TPlantOn {
public:
    TPlant(const std::string& line1Map, const std::string& line2Map, std::string database = "vireya")
        : TPlantOn(Server, line1Map, line2Map, std::move(database))
    {
    }
};

// Texts in `log` in the order given, each found after the one before.
bool InOrder(const std::string& log, const std::vector<std::string>& texts);

// The minutes as pu_data keys them ("yyyy-mm-dd hh:nn:00"), from the one
// that holds `from` to the one that holds `to`.
std::vector<std::string> MinutesBetween(double from, double to);
// Every minute of `minutes` is among `rows`.
bool HoldsEvery(const std::vector<std::string>& rows, const std::vector<std::string>& minutes);
