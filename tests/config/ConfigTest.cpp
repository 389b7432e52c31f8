/*
 * Tests how settings are read from and written to the program's INI file. TConfig starts from the
 * defaults listed below. ReadKeys finds [main] and [MySQL] keys in any letter case and puts
 * defaults or limits in place of unparsable or out-of-range values. It lists refused texts in
 * Refused and decrypts the password. WriteKeys stores a subset of the keys, with the password
 * encrypted, and leaves other keys in the file. Summary turns every member into a line, so whole
 * configurations compare as one vector.
 */
#include "config/Config.h"

#include "config/ConfigCipher.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    // Writes the file exactly as given, so tests choose the sections and the line ends.
    void Put(const std::string& content) const { WriteFileText(Path, content); }
    std::vector<std::string> Lines() const
    {
        // Binary mode keeps any carriage return at the end of a line, so the comparisons also
        // check that written lines end in a plain newline.
        std::ifstream in(Path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TTempFolder Folder{"vireya_config"};
    fs::path Path = Folder.Path() / "vireya.INI";
};

// Every member as "key=value" in the order written.
std::vector<std::string> Summary(const TConfig& c)
{
    // Booleans print as 0 or 1, and Password appears in plain text.
    return {"MaxWriteCount=" + std::to_string(c.MaxWriteCount),
            "JUMO_PortName=" + c.JUMO_PortName,
            "JUMO_PortSpeed=" + std::to_string(c.JUMO_PortSpeed),
            "JUMO_device_num=" + std::to_string(c.JUMO_device_num),
            "ITM_device_num=" + std::to_string(c.ITM_device_num),
            "TRM_PortName=" + c.TRM_PortName,
            "TRM_PortSpeed=" + std::to_string(c.TRM_PortSpeed),
            "TRM_device_num=" + std::to_string(c.TRM_device_num),
            "AverageLen=" + std::to_string(c.AverageLen),
            "AutoStart=" + std::to_string(c.AutoStart),
            "ShowEmulTab=" + std::to_string(c.ShowEmulTab),
            "AutoHide=" + std::to_string(c.AutoHide),
            "SaveLogFlag=" + std::to_string(c.SaveLogFlag),
            "LogKeepDays=" + std::to_string(c.LogKeepDays),
            "AutoCleanFlag=" + std::to_string(c.AutoCleanFlag),
            "DatabaseSize=" + std::to_string(c.DatabaseSize),
            "Login=" + c.Login,
            "Comp=" + c.Comp,
            "Password=" + c.Password,
            "Version=" + std::to_string(c.Version),
            "ServiceName=" + c.ServiceName,
            "StartTime=" + std::to_string(c.StartTime),
            "SpoolDays=" + std::to_string(c.SpoolDays),
            "Database=" + c.Database,
            "Tls=" + c.Tls,
            "TlsCa=" + c.TlsCa,
            "TlsCert=" + c.TlsCert,
            "TlsKey=" + c.TlsKey};
}

// The defaults in Summary's order; the password is empty.
const std::vector<std::string> defaults = {
    "MaxWriteCount=5",  "JUMO_PortName=COM7",  "JUMO_PortSpeed=57600", "JUMO_device_num=1",
    "ITM_device_num=2", "TRM_PortName=COM8",   "TRM_PortSpeed=57600",  "TRM_device_num=1",
    "AverageLen=60",    "AutoStart=0",         "ShowEmulTab=0",        "AutoHide=0",
    "SaveLogFlag=1",    "LogKeepDays=90",      "AutoCleanFlag=1",      "DatabaseSize=240",
    "Login=root",       "Comp=127.0.0.1",      "Password=",            "Version=5",
    "ServiceName=mysql", "StartTime=10",       "SpoolDays=60",         "Database=vireya",
    "Tls=off",          "TlsCa=",              "TlsCert=",             "TlsKey="};

}  // namespace

TEST_F(ConfigTest, MissingFileKeepsTheDefaults)
{
    TConfig config;
    EXPECT_EQ(Summary(config), defaults);
    // Reading a file that does not exist changes nothing.
    config.ReadKeys(TIniFile(Path));
    EXPECT_EQ(Summary(config), defaults);
}

TEST_F(ConfigTest, ReadsEveryKeyAndMendsWhatTheFileGetsWrong)
{
    Put("[MAIN]\nmaxwritecount=0x10\nJUMO_PortName=/dev/ttyUSB0\nJUMO_PortSpeed=abc\n"
        "JUMO_device_num=3\nITM_device_num=4\nTRM_PortName=ttyS1\nTRM_PortSpeed=9600\n"
        "TRM_device_num=7\nAverageLen=12a\nAutoStart=2\nShowEmulTab=1\nAutoHide=1\n"
        "SaveLogFlag=0\nLogKeepDays=-3\n[mysql]\nAutoCleanFlag=0\nDatabaseSize=10\nLogin=operator\n"
        "Comp=db:3307\nPassword=" + EncryptPassword("Пароль'1") + "\nVersion=9\n"
        "ServiceName=mariadb\nStartTime=0\nSpoolDays=0\nDatabase=plant_north\nTls=verify\n"
        "TlsCa=/etc/vireya/ca.pem\nTlsCert=/etc/vireya/client.pem\nTlsKey=/etc/vireya/client.key\n");
    TConfig config;
    config.ReadKeys(TIniFile(Path));
    // 0x10 reads as hex 16, 'abc' and '12a' fall back to their defaults, AutoStart=2 becomes true,
    // LogKeepDays -3 is raised to 0, DatabaseSize 10 to 60, and SpoolDays 0 gives 60. ServiceName
    // and StartTime keep their defaults despite the file.
    EXPECT_EQ(Summary(config),
              (std::vector<std::string>{
                  "MaxWriteCount=16",   "JUMO_PortName=/dev/ttyUSB0", "JUMO_PortSpeed=57600",
                  "JUMO_device_num=3",  "ITM_device_num=4",           "TRM_PortName=ttyS1",
                  "TRM_PortSpeed=9600", "TRM_device_num=7",           "AverageLen=60",
                  "AutoStart=1",        "ShowEmulTab=1",              "AutoHide=1",
                  "SaveLogFlag=0",      "LogKeepDays=0",              "AutoCleanFlag=0",
                  "DatabaseSize=60",
                  "Login=operator",     "Comp=db:3307",               "Password=Пароль'1",
                  "Version=9",          "ServiceName=mysql",          "StartTime=10",
                  "SpoolDays=60",       "Database=plant_north",       "Tls=verify",
                  "TlsCa=/etc/vireya/ca.pem", "TlsCert=/etc/vireya/client.pem",
                  "TlsKey=/etc/vireya/client.key"}));
    // The fallbacks for numbers add no entry to Refused.
    EXPECT_TRUE(config.Refused.empty());
}

// The database's name never reaches a statement unquoted: only a plain
// identifier is taken, anything else keeps the default with one reason.
TEST_F(ConfigTest, DatabaseNameIsAPlainIdentifierOrTheDefault)
{
    const std::string longest(64, 'p');
    // Letters, digits, '_' and '$' up to 64 characters are accepted; 65 characters, empty, hyphen,
    // backtick, spaces, Cyrillic and all-digit names are refused.
    const std::pair<std::string, std::string> cases[] = {
        {"plant_north", "plant_north"}, {"Plant$2", "Plant$2"},    {"2nd_line", "2nd_line"},
        {longest, longest},             {longest + "p", "vireya"}, {"", "vireya"},
        {"plant-north", "vireya"},      {"a`b", "vireya"},         {"x; drop database y", "vireya"},
        {"завод", "vireya"},            {"1234", "vireya"},        {"vireya", "vireya"}};
    for (const auto& [text, expected] : cases) {
        Put("[MySQL]\nDatabase=" + text + "\n");
        TConfig config;
        config.ReadKeys(TIniFile(Path));
        EXPECT_EQ(config.Database, expected) << text;
        // A refused name adds exactly one entry, and 'vireya', the default itself, is accepted
        // with none.
        ASSERT_EQ(config.Refused.size(), expected == text ? 0u : 1u) << text;
        if (expected != text)
            EXPECT_NE(config.Refused[0].find("\"" + text + "\" (ключ MySQL/Database) не принято"), std::string::npos)
                << config.Refused[0];
    }
}

// A mistyped TLS mode must not send the plant's data in clear text.
TEST_F(ConfigTest, UnknownTlsModeIsTakenAsVerify)
{
    const struct {
        const char* Text;
        const char* Mode;
        bool Refused;
    } cases[] = {{"off", "off", false},       {"on", "on", false},         {"verify", "verify", false},
                 {"Verify", "verify", false}, {"", "off", false},           {"yes", "verify", true},
                 {"0", "verify", true}};
    for (const auto& c : cases) {
        Put(std::string("[MySQL]\nTls=") + c.Text + "\n");
        TConfig config;
        config.ReadKeys(TIniFile(Path));
        EXPECT_EQ(config.Tls, c.Mode) << c.Text;
        EXPECT_EQ(config.Refused.size(), c.Refused ? 1u : 0u) << c.Text;
    }
}

// The spool is bounded by whole days of minute rows, ten years at most.
TEST_F(ConfigTest, SpoolDaysOutsideOneToTenYearsReadAsTheDefault)
{
    // Values from 1 to 3650 are kept, while 0, 3651 and -1 give the default 60.
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"3650", 3650}, {"0", 60}, {"3651", 60}, {"-1", 60}, {"7", 7}};
    for (const auto& [text, expected] : cases) {
        Put(std::string("[MySQL]\nSpoolDays=") + text + "\n");
        TConfig config;
        config.ReadKeys(TIniFile(Path));
        EXPECT_EQ(config.SpoolDays, expected) << text;
    }
}

TEST_F(ConfigTest, DatabaseSizeIsAtLeastSixty)
{
    // Numbers below 60 are raised to 60, and text that is no number gives the default 240.
    const std::pair<const char*, int> cases[] = {{"10", 60}, {"59", 60}, {"60", 60}, {"61", 61},
                                                 {"-5", 60}, {"x", 240}};
    for (const auto& [text, expected] : cases) {
        Put(std::string("[MySQL]\nDatabaseSize=") + text + "\n");
        TConfig config;
        config.ReadKeys(TIniFile(Path));
        EXPECT_EQ(config.DatabaseSize, expected) << text;
    }
}

// A window of more than a day of cycles per signal would exhaust the memory.
TEST_F(ConfigTest, AverageLenAboveOneDayReadsAsTheDefault)
{
    // 86400, one day of seconds, is the highest value kept.
    const std::pair<const char*, int> cases[] = {{"86400", 86400}, {"86401", 60}, {"500000000", 60}, {"120", 120}};
    for (const auto& [text, expected] : cases) {
        Put(std::string("[main]\nAverageLen=") + text + "\n");
        TConfig config;
        config.ReadKeys(TIniFile(Path));
        EXPECT_EQ(config.AverageLen, expected) << text;
    }
}

TEST_F(ConfigTest, UndecodablePasswordThrowsAfterTheKeysReadBeforeIt)
{
    // 'ABC' is 3 characters, not 50 plus a multiple of four, so decrypting it throws.
    Put("[main]\nAutoStart=1\n[MySQL]\nLogin=operator\nPassword=ABC\nVersion=9\n");
    TConfig config;
    config.Password = "previous";
    EXPECT_THROW(config.ReadKeys(TIniFile(Path)), EConvertError);
    // The keys before the password were already set when the exception left ReadKeys.
    EXPECT_TRUE(config.AutoStart);
    EXPECT_EQ(config.Login, "operator");
    // Never the cipher text, which a later save would encipher once more.
    EXPECT_EQ(config.Password, "previous");
}

TEST_F(ConfigTest, WritesTheKeysInTheirOrderAndNeverTheEntryKeys)
{
    TConfig config;
    TIniFile ini(Path);
    config.WriteKeys(ini);
    ini.UpdateFile();
    auto lines = Lines();
    // 21 lines: two section headers, 13 keys under [main] and 6 under [MySQL]; LogKeepDays,
    // ServiceName, StartTime, SpoolDays, Database and the Tls keys are not written.
    ASSERT_EQ(lines.size(), 21u);
    // The password text changes with each encryption, so it is set aside and checked by decrypting
    // it.
    const std::string password = lines[19];
    lines[19] = "Password";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[main]", "JUMO_PortName=COM7", "JUMO_PortSpeed=57600",
                         "JUMO_device_num=1", "ITM_device_num=2", "TRM_PortName=COM8",
                         "TRM_PortSpeed=57600", "TRM_device_num=1", "MaxWriteCount=5",
                         "AverageLen=60", "AutoStart=0", "ShowEmulTab=0", "AutoHide=0",
                         "SaveLogFlag=1", "[MySQL]", "AutoCleanFlag=1", "DatabaseSize=240",
                         "Login=root", "Comp=127.0.0.1", "Password", "Version=5"}));
    // The empty password, too, is stored enciphered.
    ASSERT_EQ(password.size(), 9u + 50);
    // 'Password=' is 9 characters, and the empty password's text is 50.
    EXPECT_EQ(DecryptPassword(password.substr(9)), "");
}

TEST_F(ConfigTest, WrittenKeysReadBackAndOtherKeysStay)
{
    // CRLF line ends and a key TConfig does not know check that reading copes with carriage
    // returns and that writing keeps foreign keys.
    Put("[main]\r\nOperatorNote=keep\r\n[MySQL]\r\nServiceName=mariadb\r\nStartTime=3\r\n");
    TConfig written;
    written.MaxWriteCount = 2;
    written.JUMO_PortName = "/dev/ttyUSB1";
    written.TRM_PortSpeed = 115200;
    written.AutoStart = true;
    written.SaveLogFlag = false;
    written.DatabaseSize = 90;
    written.Password = "Пароль'1";
    TIniFile ini(Path);
    written.WriteKeys(ini);
    ini.UpdateFile();
    // UpdateFile has written the file, so a fresh TIniFile reads the stored text.
    const std::string firstText = TIniFile(Path).ReadString("MySQL", "Password", "");

    TConfig read;
    read.ReadKeys(TIniFile(Path));
    // The round trip holds because each unwritten member keeps its default on both sides, and the
    // file's ServiceName and StartTime are not taken.
    EXPECT_EQ(Summary(read), Summary(written));
    const TIniFile again(Path);
    EXPECT_EQ(again.ReadString("main", "OperatorNote", ""), "keep");
    EXPECT_EQ(again.ReadString("MySQL", "ServiceName", ""), "mariadb");
    EXPECT_EQ(again.ReadInteger("MySQL", "StartTime", 0), 3);

    // Every save stores a new text for the same password.
    TIniFile second(Path);
    written.WriteKeys(second);
    // WriteKeys changes the in-memory INI at once, and the second save stores a different text for
    // the same password.
    EXPECT_NE(second.ReadString("MySQL", "Password", ""), firstText);
}
