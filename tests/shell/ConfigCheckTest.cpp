/*
 * Checks the lines CheckConfiguration adds to a report for vireya.INI in a temporary home: each
 * key gets a status and a text that shows the value read, marks defaults, and explains clamped,
 * malformed, out-of-range or conflicting values. The fixture points the home folder at a fresh
 * temporary folder, writes the given INI text, runs the check and picks the line for one subject.
 * The check's return value, kept in PasswordReadable, is expected true in every range case and
 * false when the stored password cannot be decoded.
 */
#include "shell/ConfigCheck.h"

#include "TempFolder.h"
#include "config/ConfigCipher.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

namespace {

class ConfigCheck : public ::testing::Test {
protected:
    // SetHomeDir runs before every test so the check looks for vireya.INI in the temporary folder.
    void SetUp() override { platform::SetHomeDir(Home.Path()); }

    // The report's line about `subject` after reading `ini`.
    TCheckLine LineAfter(const std::string& ini, const std::string& subject)
    {
        // An empty ini writes nothing, which leaves the folder without vireya.INI for the
        // missing-file case; within one test each later non-empty ini is written to the same path.
        if (!ini.empty())
            WriteFileText(Home.Path() / "vireya.INI", ini);
        TCheckReport report(Home.Path().string());
        TConfig config;
        PasswordReadable = CheckConfiguration(report, config);
        for (const auto& line : report.Lines())
            if (line.Subject == subject)
                return line;
        // A missing subject records a failure and returns a default-constructed line, so the
        // caller's expectations still run against it.
        ADD_FAILURE() << "no line about " << subject;
        return {};
    }

    TTempFolder Home{"vireya_config_check"};
    bool PasswordReadable = true;
};

TEST_F(ConfigCheck, ValuesOutOfRangeAreNamed)
{
    // Worked cases: DatabaseSize=10 is raised to 60, AverageLen=90000 falls back to 60, 'ttyS0'
    // and '/dev/ttyS0' count as the same device, a 120-character ServiceName shows as its first
    // 99, and keys left out report their default, such as MaxWriteCount 5.
    const struct {
        std::string Ini, Subject;
        TCheckStatus Status;
        std::string Text;
    } cases[] = {
        {"[MySQL]\nDatabaseSize=10\n", "DatabaseSize", TCheckStatus::Warning, "60: the file's value is below 60: read as 60"},
        {"[MySQL]\nDatabaseSize=61\n", "DatabaseSize", TCheckStatus::Ok, "61"},
        {"[main]\nJUMO_PortSpeed=9601\n", "JUMO_PortSpeed", TCheckStatus::Failed,
         "9601: not a speed the lines support: the line is never opened"},
        {"[main]\nTRM_PortSpeed=abc\n", "TRM_PortSpeed", TCheckStatus::Warning,
         "57600 (default): the file's \"abc\" is no whole number"},
        {"[main]\nTRM_PortSpeed=1200\n", "TRM_PortSpeed", TCheckStatus::Ok, "1200"},
        {"[main]\nAverageLen=90000\n", "AverageLen", TCheckStatus::Warning,
         "60: the file's value is above 86400 (a day of cycles): read as 60"},
        {"[main]\nAverageLen=0\n", "AverageLen", TCheckStatus::Warning, "0: below 1: the moving average refuses it"},
        {"[main]\nLogKeepDays=-1\n", "LogKeepDays", TCheckStatus::Warning, "0: below 0: read as 0, every daily file is kept"},
        {"[main]\nLogKeepDays=0\n", "LogKeepDays", TCheckStatus::Ok, "0: every daily file is kept"},
        {"[main]\nLogKeepDays=30\n", "LogKeepDays", TCheckStatus::Ok, "30"},
        {"[main]\nAutoStart=0\n", "AutoStart", TCheckStatus::Warning,
         "0: the acquisition does not start by itself (only by \"Старт\" in the window)"},
        {"[main]\nSaveLogFlag=0\n", "SaveLogFlag", TCheckStatus::Warning, "0: no daily log files are written"},
        {"[main]\nJUMO_PortName=ttyS0\nTRM_PortName=/dev/ttyS0\n", "TRM_PortName", TCheckStatus::Failed,
         "/dev/ttyS0: the same device as JUMO_PortName: one line cannot open"},
        {"[MySQL]\nServiceName=" + std::string(120, 'm') + "\n", "ServiceName", TCheckStatus::Ok, std::string(99, 'm')},
        {"[MySQL]\nPassword=" + EncryptPassword("плотность") + "\n", "Password", TCheckStatus::Ok, "set"},
        {"[main]\nAutoStart=1\n", "Password", TCheckStatus::Ok, "not set (default)"},
        {"[main]\nAutoStart=1\n", "MaxWriteCount", TCheckStatus::Ok, "5 (default)"},
    };
    for (const auto& c : cases) {
        const TCheckLine line = LineAfter(c.Ini, c.Subject);
        EXPECT_EQ(line.Status, c.Status) << c.Ini;
        EXPECT_EQ(line.Text, c.Text) << c.Ini;
        EXPECT_TRUE(PasswordReadable);
    }
}

TEST_F(ConfigCheck, UndecodablePasswordFailsAndStopsTheConnection)
{
    // The stored 'ABC' cannot be decoded, so the Password line fails and CheckConfiguration
    // returns false.
    const TCheckLine line = LineAfter("[MySQL]\nPassword=ABC\n", "Password");
    EXPECT_EQ(line.Status, TCheckStatus::Failed);
    // rfind from position 0 checks only that Text starts with this prefix; the rest of the text is
    // not fixed.
    EXPECT_EQ(line.Text.rfind("unreadable: the stored text cannot be decoded", 0), 0u) << line.Text;
    EXPECT_FALSE(PasswordReadable);
}

TEST_F(ConfigCheck, MissingFileIsAWarning)
{
    const TCheckLine line = LineAfter("", "vireya.INI");
    EXPECT_EQ(line.Status, TCheckStatus::Warning);
    // The missing file is named by its full path under the home folder.
    EXPECT_EQ(line.Text, "not found (" + (Home.Path() / "vireya.INI").string() + "): every key keeps its default");
}

}  // namespace
