// The server key taken apart, and what MariaDB Connector/C is given for it.
#include "db/ServerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One key and the servers ParseServerList must give for it, in the order the key names them.
struct TKeyCase {
    const char* Key;
    std::vector<TServerAddress> Servers;
};

class ServerListKeys : public ::testing::TestWithParam<TKeyCase> {};

// Every key accepted here gives no socket path.
TEST_P(ServerListKeys, GiveTheServersInOrder)
{
    const TServerList list = ParseServerList(GetParam().Key);
    EXPECT_EQ(list.Socket, "");
    EXPECT_EQ(list.Servers, GetParam().Servers);
}

// A missing port becomes 3306. Spaces around hosts, colons and commas are dropped, and an empty
// entry after a trailing comma is skipped. A bracketed IPv6 host may take a port, and a bare "::1"
// is taken whole as a host. A zone suffix such as %eth0 stays in the host, and duplicate servers
// are kept. An empty or blank key still gives one server with an empty host and port 3306.
INSTANTIATE_TEST_SUITE_P(
    Keys, ServerListKeys,
    ::testing::Values(
        TKeyCase{"127.0.0.1", {{"127.0.0.1", 3306}}},
        TKeyCase{"db.plant:3307", {{"db.plant", 3307}}},
        TKeyCase{"db1:3307,db2,10.0.0.3:3309",
                 {{"db1", 3307}, {"db2", 3306}, {"10.0.0.3", 3309}}},
        TKeyCase{" db1 : 3307 , db2 ,", {{"db1", 3307}, {"db2", 3306}}},
        TKeyCase{"[fd00::5]:3307,[::1],::1", {{"fd00::5", 3307}, {"::1", 3306}, {"::1", 3306}}},
        TKeyCase{"db:65535,[fe80::1%eth0]:1,db_2.plant-a", {{"db", 65535}, {"fe80::1%eth0", 1}, {"db_2.plant-a", 3306}}},
        TKeyCase{"", {{"", 3306}}},
        TKeyCase{" , ", {{"", 3306}}}));

struct TRefusedCase {
    const char* Key;
    std::vector<std::string> Refused;
    std::vector<TServerAddress> Servers;
};

class ServerListRefused : public ::testing::TestWithParam<TRefusedCase> {};

// Each mistyped entry is kept as written, to be named; the rest of the list
// stays usable, and nothing falls back to the default port.
TEST_P(ServerListRefused, KeepsTheEntryAndTheOthers)
{
    const TServerList list = ParseServerList(GetParam().Key);
    EXPECT_EQ(list.Refused, GetParam().Refused);
    EXPECT_EQ(list.Servers, GetParam().Servers);
}

// A port must be digits in 1..65535, so "x", "0", "65536", "", "-1" and a trailing letter are
// refused. Brackets must close, hold an IPv6 address, and be followed only by ":port". A host with
// a space or a slash, an empty host, and "fd00::g" are refused too.
INSTANTIATE_TEST_SUITE_P(
    Keys, ServerListRefused,
    ::testing::Values(
        TRefusedCase{"127.0.0.1:44271x", {"127.0.0.1:44271x"}, {}},
        TRefusedCase{"db:x,db:0,db:65536,db:,db:-1", {"db:x", "db:0", "db:65536", "db:", "db:-1"}, {}},
        TRefusedCase{"db1:33O6, db2:3307", {"db1:33O6"}, {{"db2", 3307}}},
        TRefusedCase{"[fd00::5]x,[fd00::5,[]:3306,[db]:3306", {"[fd00::5]x", "[fd00::5", "[]:3306", "[db]:3306"}, {}},
        TRefusedCase{"db plant,db/1,:3306,fd00::g", {"db plant", "db/1", ":3306", "fd00::g"}, {}}));

// The whole key, slashes included, becomes the socket path, and no server entries are made.
TEST(ServerList, AKeyStartingWithASlashIsASocketPath)
{
    const TServerList list = ParseServerList("/run/mysqld/mysqld.sock");
    EXPECT_EQ(list.Socket, "/run/mysqld/mysqld.sock");
    EXPECT_TRUE(list.Servers.empty());
}

TEST(ServerList, NamesPutIpv6HostsInBrackets)
{
    EXPECT_EQ(ServerName({"db.plant", 3307}), "db.plant:3307");
    EXPECT_EQ(ServerName({"fd00::5", 3306}), "[fd00::5]:3306");
}

// ConnectorTarget(servers, start) uses the servers from index start on. Two or more are joined by
// commas in ServerName form. One alone goes unbracketed into Host with its port in Port. For
// example, start 2 of three leaves only db3, giving Host "db3" and Port 3306.
TEST(ServerList, OneServerGoesAsHostAndPortSeveralAsTheConnectorsList)
{
    const std::vector<TServerAddress> servers = {{"db1", 3307}, {"fd00::5", 3306}, {"db3", 3306}};
    const TConnectorTarget all = ConnectorTarget(servers, 0);
    EXPECT_EQ(all.Host, "db1:3307,[fd00::5]:3306,db3:3306");
    const TConnectorTarget rest = ConnectorTarget(servers, 1);
    EXPECT_EQ(rest.Host, "[fd00::5]:3306,db3:3306");
    const TConnectorTarget last = ConnectorTarget(servers, 2);
    EXPECT_EQ(last.Host, "db3");
    EXPECT_EQ(last.Port, 3306u);
    const TConnectorTarget v6 = ConnectorTarget({{"::1", 3310}}, 0);
    EXPECT_EQ(v6.Host, "::1");
    EXPECT_EQ(v6.Port, 3310u);
}

}  // namespace
