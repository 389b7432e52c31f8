/*
 * Checks MissingPrivileges on SHOW GRANTS lines: given the lines and a database name it returns
 * each required privilege they do not give, as 'PRIVILEGE on db.table'. Global ALL PRIVILEGES or
 * ALL on the database covers everything, an escaped underscore in the database name still matches,
 * while grants on another database, column-level grants and role grants give nothing.
 */
#include "shell/GrantCheck.h"

#include <gtest/gtest.h>

namespace {

// Each documented line ends with this account; the second names the database with a
// backslash-escaped underscore and still matches plant_north.
const std::string Account = " TO `vireya_service`@`localhost`";
const std::vector<std::string> Documented = {
    "GRANT USAGE ON *.*" + Account + " IDENTIFIED BY PASSWORD '*ABC'",
    "GRANT SELECT, INSERT, UPDATE, DELETE ON `plant\\_north`.*" + Account,
    "GRANT ALTER ON `plant_north`.`pu_data`" + Account,
    "GRANT ALTER, DROP ON `plant_north`.`last_state`" + Account};

// SHOW GRANTS as the server writes it, and what each set lacks.
TEST(GrantCheck, NamesEachPrivilegeTheGrantsDoNotGive)
{
    // without(n) drops line n of Documented; without(2) removes ALTER on pu_data, so exactly that
    // privilege is reported.
    auto without = [](std::size_t line) {
        std::vector<std::string> grants = Documented;
        grants.erase(grants.begin() + static_cast<long>(line));
        return grants;
    };
    const struct {
        const char* Name;
        std::vector<std::string> Grants;
        std::string Database;
        std::vector<std::string> Missing;
    } cases[] = {
        {"documented", Documented, "plant_north", {}},
        {"root", {"GRANT ALL PRIVILEGES ON *.* TO `root`@`localhost` WITH GRANT OPTION"}, "plant_north", {}},
        {"whole database", {"GRANT ALL PRIVILEGES ON `plant_north`.*" + Account}, "plant_north", {}},
        {"another database", Documented, "plant_south",
         {"SELECT on plant_south.*", "INSERT on plant_south.*", "UPDATE on plant_south.*", "DELETE on plant_south.*",
          "ALTER on plant_south.pu_data", "ALTER on plant_south.last_state", "DROP on plant_south.last_state"}},
        {"no ALTER of pu_data", without(2), "plant_north", {"ALTER on plant_north.pu_data"}},
        {"no DELETE",
         {"GRANT SELECT, INSERT, UPDATE ON `plant_north`.*" + Account, Documented[2], Documented[3]},
         "plant_north",
         {"DELETE on plant_north.*"}},
        {"columns only",
         {"GRANT SELECT (RecMoment), INSERT, UPDATE, DELETE ON `plant_north`.*" + Account, Documented[2],
          Documented[3]},
         "plant_north",
         {"SELECT on plant_north.*"}},
        {"a role", {"GRANT `plant_role`" + Account}, "vireya",
         {"SELECT on vireya.*", "INSERT on vireya.*", "UPDATE on vireya.*", "DELETE on vireya.*",
          "ALTER on vireya.pu_data", "ALTER on vireya.last_state", "DROP on vireya.last_state"}},
    };
    // The expected order is SELECT, INSERT, UPDATE, DELETE on the database, then ALTER on pu_data,
    // then ALTER and DROP on last_state.
    for (const auto& c : cases)
        EXPECT_EQ(MissingPrivileges(c.Grants, c.Database), c.Missing) << c.Name;
}

}  // namespace
