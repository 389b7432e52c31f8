#include "db/NodeReadiness.h"

#include <mysql.h>

#include <cstring>
#include <memory>

bool NodeReady(st_mysql* session)
{
    static const char query[] = "show global status like 'wsrep_ready'";
    if (mysql_real_query(session, query, sizeof query - 1) != 0)
        return false;
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(session),
                                                                   mysql_free_result);
    if (!result)
        return false;
    const MYSQL_ROW row = mysql_fetch_row(result.get());
    // No row: the server runs without Galera.
    return row == nullptr || (row[1] != nullptr && std::strcmp(row[1], "ON") == 0);
}
