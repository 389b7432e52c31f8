/*
 * Checks TIniFile against a real file in a temporary folder: Put and Get write and read that
 * file's whole text, and Entries lists the folder so a test can prove a save left nothing else
 * beside it. A hand-edited sample with odd lines, repeated keys and sections, and numbers in many
 * shapes is traced to the value or default each lookup must give. The writing tests call the Write
 * methods and then UpdateFile, and compare the result byte for byte, including line ends, a
 * leading byte order mark, permissions and a symbolic link.
 */
#include "config/IniFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void Put(const std::string& content) const { WriteFileText(Path, content); }
    std::string Get() const { return ReadFileText(Path); }
    // Only file names are kept, so a result can be compared with a list like {"vireya.INI"}
    // whatever the temporary folder is called.
    std::vector<fs::path> Entries() const
    {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(Dir))
            names.push_back(e.path().filename());
        return names;
    }

    // Members are built in declaration order, so Folder must stay above Dir and Path, which read
    // its path while the fixture is constructed.
    TTempFolder Folder{"vireya_ini"};
    fs::path Dir = Folder.Path();
    fs::path Path = Dir / "vireya.INI";
};

// What an operator's hand-edited file may hold.
const std::string messyFile =
    "; settings of the plant\r\n"
    "orphan=before any section\r\n"
    "[ Main ]\r\n"
    "jumo_portname = /dev/ttyUSB0 \r\n"
    "this line is garbage\r\n"
    "=no key\r\n"
    "JUMO_PORTNAME=second one is ignored\r\n"
    "MaxWriteCount=0x10\r\n"
    "JUMO_PortSpeed=abc\r\n"
    "AverageLen=  42  \r\n"
    "Quoted=\"a b\"\r\n"
    "Single='x'\r\n"
    "Lonely=\"\r\n"
    "Negative=-5\r\n"
    "Plus=+7\r\n"
    "AllBits=0xFFFFFFFF\r\n"
    "Lowest=-2147483648\r\n"
    "TooBig=2147483648\r\n"
    "TooBigHex=0x100000000\r\n"
    "Trailing=12a\r\n"
    "BareHex=0x\r\n"
    "Empty=\r\n"
    "Inner=1 2\r\n"
    "\r\n"
    "[mysql]\r\n"
    "Comp=db.plant:3307\r\n"
    "Password=A=B;C\r\n"
    "[main]\r\n"
    "AutoStart=1";  // no line end at the end

}  // namespace

// Sections and keys match whatever their letter case, spaces around a header name or a value are
// dropped, the first of two equal keys wins, and a value keeps any '=' after the first one. Lines
// before the first section or without '=' are skipped, so asking for them gives the default.
TEST_F(IniFileTest, ReadsLikeTheProfileRoutines)
{
    Put(messyFile);
    const TIniFile ini(Path);
    struct TStringCase {
        const char* Section;
        const char* Key;
        const char* Expected;
    };
    // Comp lives only in [mysql], so asking for it in main gives the default; a matched pair of
    // double or single quotes is removed, while a lone quote stays as the value.
    const TStringCase strings[] = {
        {"main", "JUMO_PortName", "/dev/ttyUSB0"},
        {"MAIN", "Quoted", "a b"},
        {"main", "Single", "x"},
        {"main", "Lonely", "\""},
        {"main", "Empty", ""},
        {"MySQL", "Comp", "db.plant:3307"},
        {"MySQL", "Password", "A=B;C"},
        {"main", "orphan", "default"},
        {"main", "this line is garbage", "default"},
        {"main", "Comp", "default"},
        // A repeated section counts only where it first appears.
        {"main", "AutoStart", "default"},
        {"nosuch", "Comp", "default"},
    };
    for (const auto& c : strings)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "default"), c.Expected) << c.Key;

    struct TIntegerCase {
        const char* Key;
        int Expected;
    };
    // Decimal with an optional sign and 0x hex both read, and 0xFFFFFFFF comes back as -1 while
    // -2147483648 gives INT_MIN; 2147483648 and 0x100000000 don't fit, and trailing letters, a
    // bare 0x, an empty value, an inner space or plain text all return the default 57600.
    const TIntegerCase integers[] = {
        {"MaxWriteCount", 16}, {"JUMO_PortSpeed", 57600}, {"AverageLen", 42},
        {"Negative", -5},      {"Plus", 7},               {"AllBits", -1},
        {"Lowest", INT_MIN},   {"TooBig", 57600},         {"TooBigHex", 57600},
        {"Trailing", 57600},   {"BareHex", 57600},        {"Empty", 57600},
        {"Inner", 57600},      {"Missing", 57600},        {"Quoted", 57600},
    };
    for (const auto& c : integers)
        EXPECT_EQ(ini.ReadInteger("main", c.Key, 57600), c.Expected) << c.Key;

    // Negative holds -5, which is nonzero and reads as true; Empty is not a number, so the default
    // comes back whichever it is.
    EXPECT_TRUE(ini.ReadBool("main", "Negative", false));
    EXPECT_FALSE(ini.ReadBool("main", "Empty", false));
    EXPECT_TRUE(ini.ReadBool("main", "Empty", true));
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsAsEmpty)
{
    EXPECT_EQ(TIniFile(Path).ReadInteger("main", "AverageLen", 60), 60);
    // A folder where the file should be cannot be read, even by root.
    fs::create_directories(Path);
    // Path is now a folder, so opening it as a file fails and the lookup below falls back to its
    // default.
    const TIniFile unreadable(Path);
    EXPECT_EQ(unreadable.ReadString("MySQL", "Comp", "127.0.0.1"), "127.0.0.1");
    // Its contents are unknown, so it is never replaced.
    EXPECT_THROW(unreadable.UpdateFile(), EIniFileError);
    EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"vireya.INI"});
}

// The key is replaced on its first line and keeps the file's spelling Jumo_PortName, while the
// later duplicate and the garbage line stay. A new key goes after the section's last line but
// before its blank line, a section name matches in any case, the unterminated last line gains a
// line end, and a new section is added at the end.
TEST_F(IniFileTest, WritingChangesOnlyTheKeysWritten)
{
    // Both line-end styles run on one file; Put rewrites it on each pass, so the second pass
    // starts from fresh text.
    for (const std::string eol : {"\r\n", "\n"}) {
        auto lines = [&](std::initializer_list<const char*> list) {
            std::string text;
            for (const char* l : list)
                text += std::string(l) + eol;
            return text;
        };
        Put(lines({"; comment", "[main]", "Jumo_PortName=COM1", "garbage", "JUMO_PortName=COM2",
                   "Unknown=kept", "", "[MySQL]", "Comp=h"}) +
            "Version=5");
        TIniFile ini(Path);
        ini.WriteString("MAIN", "JUMO_PortName", "/dev/ttyS1");
        ini.WriteInteger("main", "AverageLen", 30);
        ini.WriteString("mysql", "Login", "operator");
        ini.WriteBool("New", "Flag", true);
        ini.UpdateFile();
        EXPECT_EQ(Get(), lines({"; comment", "[main]", "Jumo_PortName=/dev/ttyS1", "garbage",
                                "JUMO_PortName=COM2", "Unknown=kept", "AverageLen=30", "",
                                "[MySQL]", "Comp=h", "Version=5", "Login=operator", "[New]",
                                "Flag=1"}))
            << "line ends " << eol.size();
        EXPECT_EQ(TIniFile(Path).ReadString("main", "JUMO_PortName", ""), "/dev/ttyS1");
    }
}

TEST_F(IniFileTest, NewFileIsMadePrivateAndOldPermissionsAndMarksStay)
{
    TIniFile fresh(Path);
    fresh.WriteInteger("main", "AverageLen", 5);
    fresh.UpdateFile();
    EXPECT_EQ(Get(), "[main]\nAverageLen=5\n");
    // Exactly owner read and write, with no group or other bits.
    EXPECT_EQ(fs::status(Path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The leading UTF-8 byte order mark must not hide the first header from reading, and it must
    // be written back.
    Put("\xEF\xBB\xBF[main]\r\nAverageLen=5\r\n");
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    TIniFile marked(Path);
    EXPECT_EQ(marked.ReadInteger("main", "AverageLen", 0), 5);
    marked.WriteInteger("main", "AverageLen", 6);
    marked.UpdateFile();
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[main]\r\nAverageLen=6\r\n");
    EXPECT_EQ(fs::status(Path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"vireya.INI"});
}

TEST_F(IniFileTest, LinkedFileIsUpdatedWhereItLives)
{
    fs::create_directories(Dir / "etc");
    std::ofstream(Dir / "etc" / "real.INI") << "[main]\nA=1\n";
    fs::create_symlink(Dir / "etc" / "real.INI", Path);
    TIniFile ini(Path);
    ini.WriteInteger("main", "A", 2);
    ini.UpdateFile();
    // The save wrote through the link: Path is still a link, and the target holds the new text.
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(Get(), "[main]\nA=2\n");
}

TEST_F(IniFileTest, LineBreakInAValueIsRefused)
{
    Put("[main]\nA=1\n");
    TIniFile ini(Path);
    // A line break in a value or a key is refused with EIniFileError before anything is stored, so
    // the save below writes the old text back unchanged.
    EXPECT_THROW(ini.WriteString("main", "A", "x\nB=2"), EIniFileError);
    EXPECT_THROW(ini.WriteString("main", "A\r", "x"), EIniFileError);
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[main]\nA=1\n");
}

// A save cut off while writing (here by the file size limit: first the
// process is killed as by a crash, then the write merely fails) must leave
// the old file whole.
TEST_F(IniFileTest, SaveCutOffMidWriteLeavesTheOldFile)
{
    const std::string old = "[main]\r\n; keep me\r\nAverageLen=60\r\n";
    Put(old);
    // With SIGXFSZ at its default, passing the size limit kills the child mid-write; with the
    // signal ignored, the write fails instead and UpdateFile must throw.
    for (const bool crash : {true, false}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            TIniFile ini(Path);
            ini.WriteString("main", "Long", std::string(100000, 'x'));
            try {
                ini.UpdateFile();
            } catch (const EIniFileError&) {
                // _exit skips exit handlers and destructors inherited from the parent; code 3
                // marks the thrown case apart from a save that returned.
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (crash) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
            // The cut-off text went to a file of its own.
            EXPECT_EQ(Entries().size(), 2u);
            for (const auto& name : Entries())
                if (name != "vireya.INI")
                    fs::remove(Dir / name);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
            // A failed save cleans up after itself.
            EXPECT_EQ(Entries(), std::vector<fs::path>{"vireya.INI"});
        }
        EXPECT_EQ(Get(), old);
        EXPECT_EQ(TIniFile(Path).ReadInteger("main", "AverageLen", 0), 60);
    }
}
