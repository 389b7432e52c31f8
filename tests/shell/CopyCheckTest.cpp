// The check's line about the local layout copy, on real SQLite files: its
// age, server and size, and how it stands against the server's layout.
#include "shell/CopyCheck.h"

#include "TempFolder.h"
#include "db/LayoutCopy.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

// Made and Checked are two and a half hours apart, which the report shows as '2 h ago'.
const TDateTime Made = EncodeDateTime({2026, 12, 13, 17, 14, 0, 0});
const TDateTime Checked = EncodeDateTime({2026, 12, 13, 19, 44, 0, 0});

// Copy builds the layout that is both stored in the file and, after one change per case, used as
// the server's; three signals from db1.plant and vireya give the '3 signals from db1.plant,
// vireya' head.
TLayoutCopyContent Copy()
{
    TLayoutCopyContent copy;
    copy.Signals.resize(3);
    copy.Signals[0].SignalName = "PLS";
    copy.Signals[0].Calibr.PointCount = 2;
    copy.Signals[0].Calibr.AVal[1] = copy.Signals[0].Calibr.FVal[1] = 100;
    copy.Moment = Made;
    copy.Server = "db1.plant";
    copy.Database = "vireya";
    return copy;
}

class CopyCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetHomeDir(Home.Path());
        // Comp matches the copy's server, so only Config.Database decides the 'another server or
        // database' case.
        Config.Comp = "db1.plant";
    }

    // A null server stands for a layout that could not be read; exactly one line is expected, and
    // with none a default line is returned so later expectations still run.
    TCheckLine Line(const TSignalLayout* server)
    {
        TCheckReport report(Home.Path().string());
        CheckLayoutCopy(report, Config, server, Checked);
        EXPECT_EQ(report.Lines().size(), 1u);
        return report.Lines().empty() ? TCheckLine{} : report.Lines().front();
    }

    TTempFolder Home{"vireya_copy_check"};
    const fs::path File = Home.Path() / "layout.db";
    TConfig Config;
};

TEST_F(CopyCheck, TellsAgeServerSignalsAndTheMatch)
{
    const std::string head = File.string() + ": 3 signals from db1.plant, vireya, made 13.12.2026 17:14 (2 h ago); ";
    struct TCase {
        const char* Name;
        std::string Database;
        std::function<void(TSignalLayout&)> Change;
        bool ServerRead;
        TCheckStatus Status;
        std::string Text;
    };
    const TCase cases[] = {
        {"same", "vireya", [](TSignalLayout&) {}, true, TCheckStatus::Ok, head + "matches the server"},
        {"calibration changed", "vireya", [](TSignalLayout& l) { l.Records[0].Calibr.FVal[1] = 2.5; }, true,
         TCheckStatus::Warning, head + "differs from the server: the next load replaces it"},
        {"server unread", "vireya", [](TSignalLayout&) {}, false, TCheckStatus::Warning,
         head + "not compared: the server's layout could not be read"},
        {"another database", "plant2", [](TSignalLayout&) {}, true, TCheckStatus::Warning,
         head + "made for another server or database: a start while the server is away waits for it"},
    };
    // The copy is stored once and the same file serves every case; only Config.Database and the
    // server layout change between them.
    ASSERT_TRUE(TLayoutCopy(File).Store(Copy()));
    for (const TCase& c : cases) {
        Config.Database = c.Database;
        TSignalLayout server;
        server.Records = Copy().Signals;
        c.Change(server);
        // nullptr gives the 'not compared' warning, since there is no server layout to compare
        // with.
        const TCheckLine line = Line(c.ServerRead ? &server : nullptr);
        EXPECT_EQ(line.Status, c.Status) << c.Name;
        EXPECT_EQ(line.Text, c.Text) << c.Name;
    }
}

TEST_F(CopyCheck, NoCopyBeforeTheFirstLoad)
{
    // With no file at layout.db the line is Ok, not a warning.
    const TCheckLine line = Line(nullptr);
    EXPECT_EQ(line.Status, TCheckStatus::Ok);
    EXPECT_EQ(line.Text, "no copy yet: a start while the server is away waits for it");
}

// The check only looks: a damaged file fails the line and stays where it is.
TEST_F(CopyCheck, DamagedCopyFailsAndIsLeftAlone)
{
    // 8192 bytes of 'x' cannot be read as a copy; afterwards the file must be unchanged and still
    // the only entry in the home folder, so the check neither rewrote, removed nor added files.
    WriteFileText(File, std::string(8192, 'x'));
    const TCheckLine line = Line(nullptr);
    EXPECT_EQ(line.Status, TCheckStatus::Failed);
    EXPECT_EQ(line.Text.rfind(File.string() + " cannot be read: ", 0), 0u) << line.Text;
    EXPECT_EQ(ReadFileText(File), std::string(8192, 'x'));
    EXPECT_EQ(std::distance(fs::directory_iterator(Home.Path()), fs::directory_iterator()), 1);
}

}  // namespace
