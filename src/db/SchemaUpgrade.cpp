#include "db/SchemaUpgrade.h"

#include <vector>

namespace {

const char* const versionQuery =
    "select ifnull(ConstVal,0) as rez from setup where ConstName='BaseVer'";

const char* const upgradeStatements[] = {
    "ALTER TABLE pu_data ADD AR1 DOUBLE",
    "ALTER TABLE last_state ADD AR1 DOUBLE",
    "insert into `signal` (BusName, SignalName, DevNum, Addr, Kind, InverseBytes, InverseWords, "
    "Direction)VALUES( 'JUMO', 'AR1', 1, 35, 0, 0, 0, 'READ' )",
};

const char* const insertVersion =
    "insert into setup (ConstName, ConstVal, Comment)VALUES( 'BaseVer', 2.01, 'Версия БД' )";
// A BaseVer row that exists but is NULL or older would make the insert fail on
// the primary key after the columns were added, and every later start would
// then fail on the first ALTER; such a row is updated instead.
const char* const updateVersion =
    "update setup set ConstVal=2.01, Comment='Версия БД' where ConstName='BaseVer'";

}  // namespace

std::optional<double> DatabaseVersion(TSqlConnection& connection)
{
    const std::vector<TSqlValue> version = connection.SelectColumn(versionQuery, "rez");
    if (version.empty())
        return std::nullopt;
    return SqlValueAsDouble(version.front());
}

void UpgradeDatabase(TSqlConnection& connection)
{
    const std::optional<double> version = DatabaseVersion(connection);
    if (version.value_or(0) >= UpgradedDatabaseVersion)
        return;
    for (const char* statement : upgradeStatements)
        connection.Execute(statement);
    connection.Execute(version ? updateVersion : insertVersion);
}
