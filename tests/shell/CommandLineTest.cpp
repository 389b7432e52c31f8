/*
 * Checks ParseCommandLine on argument lists: options are accepted in any order, --home takes its
 * folder either as the next argument or after '=', and a rejected input leaves an Error text
 * naming the offending argument, the missing folder, or --json without --check.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, OptionsAreTakenInAnyOrder)
{
    const TCommandLine none = ParseCommandLine({});
    EXPECT_TRUE(none.Error.empty());
    EXPECT_TRUE(none.Home.empty());
    EXPECT_FALSE(none.Headless || none.ShowVersion || none.ShowHelp || none.SetPassword || none.Check ||
                 none.Json);

    const TCommandLine all =
        ParseCommandLine({"--set-password", "--home", "/srv/plant", "--headless", "--version", "--help"});
    EXPECT_TRUE(all.Error.empty());
    EXPECT_EQ(all.Home, "/srv/plant");
    EXPECT_TRUE(all.Headless && all.ShowVersion && all.ShowHelp && all.SetPassword);

    const TCommandLine check = ParseCommandLine({"--json", "--home", "/srv/plant", "--check"});
    EXPECT_TRUE(check.Error.empty());
    EXPECT_TRUE(check.Check && check.Json);

    // The '=' form keeps the rest of the argument whole, spaces included.
    EXPECT_EQ(ParseCommandLine({"--home=/srv/a b"}).Home, "/srv/a b");
    // The last --home counts.
    EXPECT_EQ(ParseCommandLine({"--home", "/a", "--home=/b"}).Home, "/b");
}

TEST(CommandLine, WhatIsNotUnderstoodIsNamed)
{
    // Option names match case by case, so '--HEADLESS' is unknown; an empty folder after '--home'
    // or '--home=' counts as missing.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--headless", "-h"}, "unknown option '-h'"},
        {{"--home"}, "option '--home' needs a folder"},
        {{"--home="}, "option '--home' needs a folder"},
        {{"--home", ""}, "option '--home' needs a folder"},
        {{"plant"}, "unexpected argument 'plant'"},
        {{"--HEADLESS"}, "unknown option '--HEADLESS'"},
        {{"--json"}, "option '--json' needs '--check'"},
        {{"--check", "--jsn"}, "unknown option '--jsn'"},
    };
    // The first argument goes into the failure message so the failing case can be told apart.
    for (const auto& [args, error] : cases)
        EXPECT_EQ(ParseCommandLine(args).Error, error) << args.front();
}
