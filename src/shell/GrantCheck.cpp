/*
 * Works out which of the service's needed privileges its account lacks, from the text lines of
 * SHOW GRANTS. MissingPrivileges parses each line into a TGrant (privileges, database, table) and
 * drops lines that do not parse. For each entry of NeededPrivileges it then asks Gives whether any
 * parsed grant covers it. The needs that no grant covers come back as "PRIVILEGE on
 * database.table" strings.
 */
#include "shell/GrantCheck.h"

#include "signals/SignalModel.h"

#include <algorithm>

namespace {

// One "GRANT privileges ON object TO ..." line taken apart; names unquoted.
struct TGrant {
    std::vector<std::string> Privileges;
    std::string Database;  // "*" for every database
    std::string Table;     // "*" for every table
};

std::string Unquoted(std::string name)
{
    // Strips one pair of backquotes only when both ends carry one: "`pu_data`" becomes "pu_data",
    // while "`pu_data" stays as it is.
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`')
        name = name.substr(1, name.size() - 2);
    return name;
}

// A database name of a grant may escape its wildcards ("plant\\_north").
std::string Unescaped(const std::string& name)
{
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i)
        plain += name[i] == '\\' && i + 1 < name.size() ? name[++i] : name[i];
    return plain;
}

std::string Trimmed(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    // When b is found, e is found too, so only the all-blank or empty case needs guarding.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Privileges of a column list ("SELECT (a, b)") grant no table; they are left out.
std::vector<std::string> PrivilegeList(const std::string& text)
{
    std::vector<std::string> list;
    int depth = 0;
    std::string current;
    // The appended "," flushes the last item. The depth count keeps commas inside parentheses from
    // splitting: "SELECT, INSERT (a, b), UPDATE" gives SELECT and UPDATE.
    for (const char c : text + ",") {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0) {
            if (current.find('(') == std::string::npos)
                list.push_back(Trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    return list;
}

bool ParseGrant(const std::string& line, TGrant& grant)
{
    const std::size_t on = line.find(" ON ");
    // " TO " is searched from " ON " onward, so a " TO " earlier in the line is not taken.
    const std::size_t to = line.find(" TO ", on == std::string::npos ? 0 : on);
    if (line.rfind("GRANT ", 0) != 0 || on == std::string::npos || to == std::string::npos)
        return false;
    // Offset 6 skips "GRANT ", which the check above requires at the start.
    grant.Privileges = PrivilegeList(line.substr(6, on - 6));
    const std::string object = Trimmed(line.substr(on + 4, to - on - 4));
    // With backquotes the split is taken after "`.", so a dot inside the quoted database name is
    // not used: "`a.b`.`t`" splits at 5 into "`a.b`" and "`t`".
    const std::size_t dot = object.find("`.") != std::string::npos ? object.find("`.") + 1 : object.find('.');
    if (dot == std::string::npos)
        return false;
    // Only the database part is unescaped; the table name is only unquoted.
    grant.Database = Unescaped(Unquoted(object.substr(0, dot)));
    grant.Table = Unquoted(object.substr(dot + 1));
    return true;
}

bool Gives(const TGrant& grant, const TNeededPrivilege& need, const std::string& database)
{
    // The database must match exactly, while the table is compared with SameText. A whole-database
    // need (empty Table) is met only by a "*" table grant.
    const bool inDatabase = grant.Database == "*" || grant.Database == database;
    const bool onTable = grant.Table == "*" || (!need.Table.empty() && SameText(grant.Table, need.Table));
    // ALL and ALL PRIVILEGES count as every privilege.
    return inDatabase && onTable && std::any_of(grant.Privileges.begin(), grant.Privileges.end(), [&](const std::string& p) {
               return SameText(p, need.Privilege) || SameText(p, "ALL PRIVILEGES") || SameText(p, "ALL");
           });
}

}  // namespace

const std::vector<TNeededPrivilege>& NeededPrivileges()
{
    // Built once on first call; an empty Table means the privilege is needed on the whole
    // database.
    static const std::vector<TNeededPrivilege> needed = {
        {"SELECT", ""},          {"INSERT", ""},         {"UPDATE", ""},           {"DELETE", ""},
        {"ALTER", "pu_data"},    {"ALTER", "last_state"}, {"DROP", "last_state"},
    };
    return needed;
}

std::vector<std::string> MissingPrivileges(const std::vector<std::string>& grants, const std::string& database)
{
    std::vector<TGrant> parsed;
    for (const std::string& line : grants)
        if (TGrant grant; ParseGrant(line, grant))
            parsed.push_back(grant);
    std::vector<std::string> missing;
    for (const TNeededPrivilege& need : NeededPrivileges())
        if (std::none_of(parsed.begin(), parsed.end(), [&](const TGrant& g) { return Gives(g, need, database); }))
            missing.push_back(need.Privilege + " on " + database + "." + (need.Table.empty() ? "*" : need.Table));
    return missing;
}
