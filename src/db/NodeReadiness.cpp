#include "db/NodeReadiness.h"

#include <mysql.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// The value column of a SHOW ... LIKE listing; nothing when it lists no row
// or cannot be read.
std::optional<std::string> ShownValue(MYSQL* session, const std::string& query, bool& failed)
{
    failed = mysql_real_query(session, query.data(), query.size()) != 0;
    if (failed)
        return std::nullopt;
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(session),
                                                                   mysql_free_result);
    failed = !result;
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (!row || !row[1])
        return std::nullopt;
    return std::string(row[1]);
}

}  // namespace

bool NodeReady(st_mysql* session)
{
    bool failed = false;
    // A server without Galera, or with replication off, reports wsrep_ready OFF.
    if (ShownValue(session, "show global variables like 'wsrep_on'", failed) != "ON")
        return !failed;
    return ShownValue(session, "show global status like 'wsrep_ready'", failed) == "ON";
}
