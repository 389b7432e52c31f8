// A Galera cluster replicates a table without a primary key poorly and refuses
// some statements on it: the installation scripts give every table one. Keys
// that are not the data's own stay invisible, so that SELECT * and INSERT
// without a column list see the columns the service has always seen.
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

TEST(SchemaKeys, EveryTableHasAPrimaryKeyAndSelectStarSeesOnlyTheData)
{
    TTestDatabase db(true);
    TSqlConnection& admin = db.Admin();
    const TSqlTable keyless = admin.Query(
        "select t.table_name from information_schema.tables t where t.table_schema = '" + db.Name() +
        "' and not exists (select 1 from information_schema.table_constraints c where c.table_schema = "
        "t.table_schema and c.table_name = t.table_name and c.constraint_type = 'PRIMARY KEY')");
    EXPECT_TRUE(keyless.Rows.empty()) << std::get<std::string>(keyless.Rows.front()[0]);

    admin.Execute("insert into last_state (RecMoment) values (now())");
    admin.Execute("insert into control_vector (RecMoment, UserName, _PLSZ) values (now(), user(), 1.7)");
    admin.Execute("insert into control_log (RecMoment, NPP, MessageText) values (now(), 1, 'x')");
    const std::vector<std::pair<std::string, std::string>> firstColumns = {
        {"kalibr", "SignalName"}, {"last_state", "RecMoment"}, {"control_vector", "RecMoment"},
        {"control_log", "RecMoment"}, {"`signal`", "BusName"}};
    for (const auto& [table, first] : firstColumns) {
        const TSqlTable rows = admin.Query("select * from " + table + " limit 1");
        EXPECT_EQ(rows.Columns.front(), first) << table;
        EXPECT_EQ(rows.ColumnIndex("id"), -1) << table;
    }
}

}  // namespace
