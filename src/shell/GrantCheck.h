#pragma once
#include <string>
#include <vector>

// A privilege the service's account needs on its database: on the whole
// database (Table empty) or on one table.
struct TNeededPrivilege {
    std::string Privilege;
    std::string Table;
};

// What the service does with its account: its statements, the editors'
// changes, the auto-clean, "truncate last_state" (DROP) and the schema
// upgrade's ALTERs.
const std::vector<TNeededPrivilege>& NeededPrivileges();

// The needed privileges that none of `grants` (the lines of SHOW GRANTS)
// gives on `database`, as "DELETE on plant_north.*".
std::vector<std::string> MissingPrivileges(const std::vector<std::string>& grants, const std::string& database);
