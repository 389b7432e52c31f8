/*
 * Fills a TConfig from vireya.INI the way the service does, then adds one report line for the file
 * and one per key. Each key gets a TKey with its shown text and, where needed, a Range closure
 * that judges the value. Some closures reread the file's raw number, because config holds the
 * value after the service's own corrections. ReportKey adds whether the file holds the key and
 * whether a numeric entry parses. A password that cannot be decoded becomes its own failed line
 * and the false result.
 */
#include "shell/ConfigCheck.h"

#include "config/Cp1251.h"
#include "db/ServerList.h"
#include "fieldbus/Modbusio.h"
#include "platform/SerialPort.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An empty Note adds nothing after the value; the default verdict is an unremarked Ok.
struct TVerdict {
    TCheckStatus Status = TCheckStatus::Ok;
    std::string Note;
};

// One key as the report shows it; `Range` judges the value in effect.
struct TKey {
    const char* Section;
    const char* Name;
    // Number marks keys read as integers, and only these get ReportKey's whole-number test.
    bool Number;
    std::string Shown;
    // An empty Range leaves the key Ok unless the whole-number test fails.
    std::function<TVerdict()> Range;
};

// Passed as the default to ReadString; getting it back means the file has no such key.
const char* const absentMark = "\x01";

std::string Number(int value)
{
    return std::to_string(value);
}

void CheckFile(TCheckReport& report, const fs::path& file)
{
    std::error_code error;
    // The error_code overload keeps exists from throwing; an error counts as not found.
    if (!fs::exists(file, error)) {
        report.Warning("vireya.INI", "not found (" + file.string() + "): every key keeps its default");
        return;
    }
    // A temporary stream is opened and closed at once, only to test readability.
    if (!std::ifstream(file, std::ios::binary)) {
        report.Failed("vireya.INI", "cannot be read (" + file.string() +
                                        "): the service runs on the defaults and never overwrites it");
        return;
    }
    report.Ok("vireya.INI", "found and readable: " + file.string());
}

TVerdict Speed(int speed)
{
    if (TModBUS::SupportedSpeed(speed))
        return {};
    return {TCheckStatus::Failed, "not a speed the lines support: the line is never opened"};
}

TVerdict Flag(bool set, const std::string& whenClear)
{
    return set ? TVerdict{} : TVerdict{TCheckStatus::Warning, whenClear};
}

TVerdict ServerEntries(const std::string& comp)
{
    const std::vector<std::string> refused = ParseServerList(comp).Refused;
    if (refused.empty())
        return {};
    return {TCheckStatus::Failed, "not a host, host:port or [v6]:port with a port of 1-65535, never tried: " +
                                      Joined(refused)};
}

// The closures capture ini and c by reference, so the returned keys may only be used while both
// live, as in CheckConfiguration's loop.
std::vector<TKey> Keys(const TIniFile& ini, const TConfig& c, bool passwordReadable)
{
    // raw reads the file's integer directly, whatever config made of it; def comes back when the
    // key is absent.
    auto raw = [&ini](const char* section, const char* key, int def) { return ini.ReadInteger(section, key, def); };
    return {
        {"main", "MaxWriteCount", true, Number(c.MaxWriteCount), {}},
        {"main", "JUMO_PortName", false, c.JUMO_PortName, {}},
        {"main", "JUMO_PortSpeed", true, Number(c.JUMO_PortSpeed), [&c] { return Speed(c.JUMO_PortSpeed); }},
        {"main", "JUMO_device_num", true, Number(c.JUMO_device_num), {}},
        {"main", "ITM_device_num", true, Number(c.ITM_device_num), {}},
        {"main", "TRM_PortName", false, c.TRM_PortName,
         [&c] {
             // Compares what SerialDevicePath makes of each name, not the names themselves.
             if (platform::SerialDevicePath(c.TRM_PortName) != platform::SerialDevicePath(c.JUMO_PortName))
                 return TVerdict{};
             return TVerdict{TCheckStatus::Failed, "the same device as JUMO_PortName: one line cannot open"};
         }},
        {"main", "TRM_PortSpeed", true, Number(c.TRM_PortSpeed), [&c] { return Speed(c.TRM_PortSpeed); }},
        {"main", "TRM_device_num", true, Number(c.TRM_device_num), {}},
        {"main", "AverageLen", true, Number(c.AverageLen),
         [&c, raw] {
             // Judges the file's own number, with the value in effect as default, so an absent key
             // never exceeds the limit. A large number in the file warns even though c.AverageLen
             // holds the value the service replaced it with.
             if (raw("main", "AverageLen", c.AverageLen) > TConfig::MaxAverageLen)
                 return TVerdict{TCheckStatus::Warning, "the file's value is above 86400 (a day of cycles): read as 60"};
             if (c.AverageLen < 1)
                 return TVerdict{TCheckStatus::Warning, "below 1: the moving average refuses it"};
             return TVerdict{};
         }},
        {"main", "AutoStart", true, Number(c.AutoStart),
         [&c] { return Flag(c.AutoStart, "the acquisition does not start by itself (only by \"Старт\" in the window)"); }},
        {"main", "ShowEmulTab", true, Number(c.ShowEmulTab), {}},
        {"main", "AutoHide", true, Number(c.AutoHide), {}},
        {"main", "SaveLogFlag", true, Number(c.SaveLogFlag),
         [&c] { return Flag(c.SaveLogFlag, "no daily log files are written"); }},
        {"main", "LogKeepDays", true, Number(c.LogKeepDays),
         [&c, raw] {
             // With default 0, an absent key passes; only a negative number in the file warns. A
             // value of 0 in effect gives an Ok line with a note.
             if (raw("main", "LogKeepDays", 0) < 0)
                 return TVerdict{TCheckStatus::Warning, "below 0: read as 0, every daily file is kept"};
             return c.LogKeepDays == 0 ? TVerdict{TCheckStatus::Ok, "every daily file is kept"} : TVerdict{};
         }},
        {"MySQL", "AutoCleanFlag", true, Number(c.AutoCleanFlag), {}},
        {"MySQL", "DatabaseSize", true, Number(c.DatabaseSize),
         [raw] {
             // The default is the minimum itself, so only a number in the file below it warns.
             if (raw("MySQL", "DatabaseSize", TConfig::MinDatabaseSize) < TConfig::MinDatabaseSize)
                 return TVerdict{TCheckStatus::Warning, "the file's value is below 60: read as 60"};
             return TVerdict{};
         }},
        {"MySQL", "Login", false, c.Login, {}},
        {"MySQL", "Comp", false, c.Comp, [&c] { return ServerEntries(c.Comp); }},
        {"MySQL", "Password", false, passwordReadable ? (c.Password.empty() ? "not set" : "set") : "unreadable",
         [passwordReadable] {
             if (passwordReadable)
                 return TVerdict{};
             return TVerdict{TCheckStatus::Failed,
                             "the stored text cannot be decoded: the service stops loading its configuration "
                             "there (\"Ошибка в LoadConfig\") and never connects; store it again with "
                             "--set-password"};
         }},
        {"MySQL", "Version", true, Number(c.Version), {}},
        {"MySQL", "Database", false, c.Database,
         [&ini, &c] {
             // Reread with the value in effect as default. Equal means the file's name was taken
             // or the key is absent; different means config replaced it.
             if (ini.ReadString("MySQL", "Database", c.Database) == c.Database)
                 return TVerdict{};
             return TVerdict{TCheckStatus::Warning, "the file's name is no plain identifier: the service uses " +
                                                        c.Database};
         }},
        {"MySQL", "Tls", false, c.Tls, {}},
        {"MySQL", "ServiceName", false, c.ServiceName, {}},
        {"MySQL", "StartTime", true, Number(c.StartTime), {}},
    };
}

// The value in effect, "(default)" when the file lacks the key, and what
// is wrong with it.
void ReportKey(TCheckReport& report, const TIniFile& ini, const TKey& key)
{
    const std::string stored = ini.ReadString(key.Section, key.Name, absentMark);
    const bool present = stored != absentMark;
    TVerdict verdict = key.Range ? key.Range() : TVerdict{};
    std::string text = key.Shown + (present ? "" : " (default)");
    // A value that is no whole number reads as the default, as if absent.
    if (present && key.Number && ini.ReadInteger(key.Section, key.Name, 1) != ini.ReadInteger(key.Section, key.Name, 2)) {
        text += " (default)";
        // Only an Ok verdict is replaced, so a warning or failure from Range keeps its own note.
        if (verdict.Status == TCheckStatus::Ok)
            verdict = {TCheckStatus::Warning, "the file's \"" + stored + "\" is no whole number"};
    }
    if (!verdict.Note.empty())
        text += ": " + verdict.Note;
    // The key's name is the subject, and the verdict's status is the line's.
    report.Add(verdict.Status, key.Name, text);
}

}  // namespace

bool CheckConfiguration(TCheckReport& report, TConfig& config)
{
    report.Begin("configuration");
    const fs::path file = IniFilePath();
    CheckFile(report, file);
    const TIniFile ini(file);
    bool passwordReadable = true;
    try {
        // An EConvertError from ReadKeys is taken as the password failing to decode; ReadEntryKeys
        // runs either way.
        config.ReadKeys(ini);
    } catch (const EConvertError&) {
        passwordReadable = false;
    }
    config.ReadEntryKeys(ini);
    // Keys are built after both reads, so their shown values are those now in config.
    for (const TKey& key : Keys(ini, config, passwordReadable))
        ReportKey(report, ini, key);
    return passwordReadable;
}
