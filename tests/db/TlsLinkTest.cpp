// Which server keys keep the link on this host, where clear text never
// crosses a network and --check does not warn about it.
#include "db/TlsLink.h"

#include <gtest/gtest.h>

namespace {

TEST(TlsSettings, OnlyASocketOrLoopbackServersAreOnThisHost)
{
    const std::pair<const char*, bool> cases[] = {
        {"/run/mysqld/mysqld.sock", true},  {"127.0.0.1", true},           {"localhost:3307", true},
        {"[::1]:3306", true},                {"127.0.0.1,127.0.0.2", true}, {"10.0.0.11", false},
        {"127.0.0.1,10.0.0.12", false},      {"db.plant", false},           {"[fd00::13]:3306", false}};
    for (const auto& [key, local] : cases)
        EXPECT_EQ(OnThisHost(ParseServerList(key)), local) << key;
}

// The configuration has refused other texts; whatever comes here unknown
// is no request for TLS.
TEST(TlsSettings, ModesByTheirNames)
{
    const std::pair<const char*, TTlsMode> cases[] = {
        {"off", TTlsMode::Off}, {"on", TTlsMode::On}, {"verify", TTlsMode::Verify}, {"", TTlsMode::Off}};
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(ParseTlsMode(text), mode) << text;
}

}  // namespace
