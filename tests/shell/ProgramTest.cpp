/*
 * Runs the built program as a child process against a temporary home and checks exit codes,
 * standard output and error, and vireya.INI afterwards. Run puts the binary path before the
 * arguments and passes input as standard input. Covered are --version and --help, --check on a
 * home with an undecodable password and absent ports, rejected arguments, and --set-password,
 * which changes only the Password line, creates the file when absent and refuses input it cannot
 * store.
 */
#include "config/ConfigCipher.h"
#include "config/IniFile.h"

#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    TChildResult Run(std::vector<std::string> args, const std::string& input = {}) const
    {
        // args is taken by value so the binary can be put in front without touching the caller's
        // list.
        args.insert(args.begin(), VIREYA_BINARY);
        return RunProcess(args, input);
    }
    std::string IniText() const { return ReadFileText(Ini); }

    TTempFolder Folder{"vireya_shell"};
    fs::path Home = Folder.Path();
    fs::path Ini = Home / "vireya.INI";
};

}  // namespace

TEST_F(ProgramTest, VersionAndHelp)
{
    const TChildResult version = Run({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "vireya 1.14\n");
    EXPECT_EQ(version.Err, "");

    const TChildResult help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* option : {"--home DIR", "--headless", "--set-password", "--check", "--json", "--version", "--help"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

// A home whose password cannot be decoded and whose ports do not exist: the
// report names both, tries no server, and the home stays as it was.
TEST_F(ProgramTest, CheckReportsWhatFailsAndWritesNothing)
{
    const std::string ini = "[main]\nJUMO_PortName=/dev/vireya-none-1\nTRM_PortName=/dev/vireya-none-2\n"
                            "[MySQL]\nPassword=ABC\n";
    WriteFileText(Ini, ini);
    const TChildResult r = Run({"--home", Home.string(), "--check"});
    // Exit code 1 marks a report with failures; argument errors use 2 instead.
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "");
    // Each expected piece starts with a newline so it matches at the start of a report line; the
    // padded columns are part of the expected format.
    for (const char* line :
         {"\nconfiguration\n  ok       vireya.INI ", "\n  FAILED   Password          unreadable: ",
          "\n  FAILED   server            not tried: the stored password cannot be decoded\n",
          "\n  FAILED   line 1            /dev/vireya-none-1 at 57600 baud: does not exist",
          "\n  warning  line 2            not read: the signal layout needs the database\n",
          "\n  ok       spool             no spool\n", "\nsummary: "})
        EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
    // The INI stays byte for byte as written and the home still holds just that one file, so
    // --check wrote nothing.
    EXPECT_EQ(IniText(), ini);
    EXPECT_EQ(std::distance(fs::directory_iterator(Home), fs::directory_iterator()), 1);
}

TEST_F(ProgramTest, BadArgumentsExitWithTwoAndTouchNothing)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--home"}, "needs a folder"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--json"}, "option '--json' needs '--check'"},
        {{"--home", (fs::temp_directory_path() / "vireya_no_such_home").string(), "--set-password"},
         "does not exist"},
    };
    for (const auto& [args, message] : cases) {
        const TChildResult r = Run(args, "secret\n");
        EXPECT_EQ(r.ExitCode, 2) << args.front();
        EXPECT_NE(r.Err.find(message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // Every case fails before any write, so the home stays empty; the last case points --home at a
    // folder that does not exist.
    EXPECT_TRUE(fs::is_empty(Home));
}

TEST_F(ProgramTest, SetPasswordKeepsEveryOtherLine)
{
    const std::string before = "; plant 3\r\n[main]\r\nAutoStart=1\r\n[MySQL]\r\nComp=db\r\n"
                               "Password=" + EncryptPassword("old") + "\r\nVersion=5\r\ngarbage\r\n";
    WriteFileText(Ini, before);
    // The first input line is the password, with Cyrillic letters and an apostrophe; its CRLF
    // ending and the next line are not part of it.
    const TChildResult r = Run({"--home", Home.string(), "--set-password"}, "Пароль'1\r\nnext line\n");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(Ini.string()), std::string::npos);
    const std::string after = IniText();
    const auto start = before.find("Password=");
    const auto end = before.find("\r\nVersion");
    // Everything before 'Password=' and from the CRLF before 'Version' on must be unchanged, so
    // the comment, CRLF line ends and the 'garbage' line survive.
    EXPECT_EQ(after.substr(0, start), before.substr(0, start));
    EXPECT_EQ(after.substr(after.find("\r\nVersion")), before.substr(end));
    EXPECT_EQ(DecryptPassword(TIniFile(Ini).ReadString("MySQL", "Password", "")), "Пароль'1");
}

TEST_F(ProgramTest, SetPasswordMakesTheFileWhenThereIsNone)
{
    for (const std::string password : {"", "it's"}) {
        fs::remove(Ini);
        const TChildResult r = Run({"--home=" + Home.string(), "--set-password"}, password + "\n");
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        const std::string stored = TIniFile(Ini).ReadString("MySQL", "Password", "none");
        // Stored length is 50 plus 4 per byte of password: 50 for the empty one, 66 for "it's".
        EXPECT_EQ(stored.size(), 50 + 4 * password.size());
        EXPECT_EQ(DecryptPassword(stored), password);
    }
}

TEST_F(ProgramTest, SetPasswordRefusesWhatItCannotStore)
{
    const std::string before = "[MySQL]\nPassword=" + EncryptPassword("old") + "\n";
    WriteFileText(Ini, before);
    const std::pair<std::string, std::string> cases[] = {
        {"日本\n", "U+65E5 has no Windows-1251 form"},
        {"", "no password line"},
    };
    for (const auto& [input, message] : cases) {
        const TChildResult r = Run({"--home", Home.string(), "--set-password"}, input);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find(message), std::string::npos) << r.Err;
        EXPECT_EQ(IniText(), before);
    }
}
