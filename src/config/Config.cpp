/*
 * Loads the settings from a TIniFile into TConfig and saves them back. Each key goes through a
 * Read overload that keeps the member's value when the key is missing or no number. A malformed
 * integer or flag is also noted in Unreadable, and the matching Write overload leaves that line
 * untouched as long as the member still holds the value it kept, so a save does not overwrite text
 * it could not parse. ReadKeys clamps or replaces values out of range, adds one sentence to
 * Refused per refused connection key, and deciphers the password last. WriteKeys writes back every
 * key ReadKeys reads except LogKeepDays, SpoolDays and the database and TLS keys.
 */
#include "config/Config.h"

#include "config/ConfigCipher.h"
#include "platform/HomeDir.h"

#include <algorithm>
#include <cctype>

namespace {

const std::string mainSection = "main";
const std::string mySqlSection = "MySQL";
const std::string passwordKey = "Password";

// Key of the Unreadable map, e.g. "MySQL/Password".
std::string Id(const std::string& section, const char* key)
{
    return section + "/" + key;
}

// Present, yet neither default comes back as its value: the text is no number.
bool Malformed(const TIniFile& ini, const std::string& section, const char* key)
{
    // ReadInteger returns whichever default it is given only when the text cannot be parsed. For
    // "abc" the calls give 0 and 1, so it counts as malformed. For "0" both calls give 0, and for
    // "1" both give 1, so neither counts.
    return !ini.ReadString(section, key, "").empty() &&
           ini.ReadInteger(section, key, 0) == 0 && ini.ReadInteger(section, key, 1) == 1;
}

}  // namespace

void TConfig::Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<int>& member)
{
    // The member's value before the read is recorded, because that is what the failed read leaves
    // in it: AverageLen=abc with the member at 60 records "60".
    if (Malformed(ini, section, key))
        Unreadable[Id(section, key)] = std::to_string(member.load());
    member = ini.ReadInteger(section, key, member);
}

void TConfig::Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<bool>& member)
{
    // Flags follow the integer rule: any integer text reads as a flag, and other text such as
    // "true" counts as malformed.
    if (Malformed(ini, section, key))
        Unreadable[Id(section, key)] = member ? "1" : "0";
    member = ini.ReadBool(section, key, member);
}

void TConfig::Read(const TIniFile& ini, const std::string& section, const char* key, std::string& member)
{
    // Texts have no malformed form: any line present replaces the member, even an empty one.
    member = ini.ReadString(section, key, member);
}

bool TConfig::KeepsLine(const std::string& section, const char* key, const std::string& value) const
{
    const auto i = Unreadable.find(Id(section, key));
    // True only when the key was unreadable and the value to write still equals the text kept
    // then, e.g. "60" against "60". Once the member changes, the new value is written over the old
    // line.
    return i != Unreadable.end() && i->second == value;
}

void TConfig::Write(TIniFile& ini, const std::string& section, const char* key, int value) const
{
    if (!KeepsLine(section, key, std::to_string(value)))
        ini.WriteInteger(section, key, value);
}

void TConfig::Write(TIniFile& ini, const std::string& section, const char* key, bool value) const
{
    if (!KeepsLine(section, key, value ? "1" : "0"))
        ini.WriteBool(section, key, value);
}

void TConfig::ReadKeys(const TIniFile& ini)
{
    // Both lists are cleared so that they describe this read alone.
    Unreadable.clear();
    Refused.clear();
    Read(ini, mainSection, "MaxWriteCount", MaxWriteCount);
    Read(ini, mainSection, "JUMO_PortName", JUMO_PortName);
    Read(ini, mainSection, "JUMO_PortSpeed", JUMO_PortSpeed);
    Read(ini, mainSection, "JUMO_device_num", JUMO_device_num);
    Read(ini, mainSection, "ITM_device_num", ITM_device_num);
    Read(ini, mainSection, "TRM_PortName", TRM_PortName);
    Read(ini, mainSection, "TRM_PortSpeed", TRM_PortSpeed);
    Read(ini, mainSection, "TRM_device_num", TRM_device_num);
    Read(ini, mainSection, "AverageLen", AverageLen);
    // Only the upper bound is checked: a value over 86400 becomes 60, not the previous member.
    // Values below 1 pass unchanged.
    if (!AverageLenAccepted(AverageLen))
        AverageLen = DefaultAverageLen;
    Read(ini, mainSection, "AutoStart", AutoStart);
    Read(ini, mainSection, "ShowEmulTab", ShowEmulTab);
    Read(ini, mainSection, "AutoHide", AutoHide);
    Read(ini, mainSection, "SaveLogFlag", SaveLogFlag);
    // LogKeepDays bypasses Read, so a malformed line is not recorded in Unreadable and simply
    // gives the default.
    LogKeepDays = ReadLogKeepDays(ini);
    Read(ini, mySqlSection, "AutoCleanFlag", AutoCleanFlag);
    Read(ini, mySqlSection, "DatabaseSize", DatabaseSize);
    // Clamped after reading: a stored 30 becomes 60.
    DatabaseSize = std::max(DatabaseSize.load(), MinDatabaseSize);
    Read(ini, mySqlSection, "Login", Login);
    Read(ini, mySqlSection, "Comp", Comp);
    ReadConnectionKeys(ini);
    // The stored text is fetched here but deciphered only after the remaining keys, so Version and
    // SpoolDays still load before a decoding error is thrown.
    const std::string stored = ini.ReadString(mySqlSection, passwordKey, "");
    Read(ini, mySqlSection, "Version", Version);
    Read(ini, mySqlSection, "SpoolDays", SpoolDays);
    // Both 0 and 4000 fall back to 60.
    if (SpoolDays < 1 || SpoolDays > MaxSpoolDays)
        SpoolDays = DefaultSpoolDays;
    // The member only ever holds plain text: a text that fails to decode
    // leaves the old password, and its line stays until the operator sets one.
    try {
        Password = stored.empty() ? std::string() : DecryptPassword(stored);
    } catch (const EConvertError&) {
        // Recording the old plain password makes WriteKeys keep the undecodable line until
        // Password changes, rather than enciphering the old value over it.
        Unreadable[Id(mySqlSection, passwordKey.c_str())] = Password;
        throw;
    }
}

// The database's name goes into statements (SHOW TABLES, the check's grants)
// and the server's file names: only a plain identifier is taken.
void TConfig::ReadConnectionKeys(const TIniFile& ini)
{
    // A missing key yields the default itself, which is accepted and adds no sentence to Refused.
    const std::string database = ini.ReadString(mySqlSection, "Database", DefaultDatabase);
    Database = DatabaseNameAccepted(database) ? database : DefaultDatabase;
    if (Database != database)
        Refused.push_back("Имя базы данных \"" + database + "\" (ключ MySQL/Database) не принято: допустимы 1-64 "
                          "латинские буквы, цифры, _ и $; используется база " + Database + ".");
    // A mistyped mode must never send the plant's data in clear text.
    std::string tls = ini.ReadString(mySqlSection, "Tls", "");
    // Lowercasing makes "Verify" count as "verify". An empty or missing value means "off", while
    // any other unknown value, such as "yes", becomes "verify" with a sentence in Refused.
    std::transform(tls.begin(), tls.end(), tls.begin(), [](unsigned char c) { return std::tolower(c); });
    tls = tls.empty() ? "off" : tls;
    Tls = TlsModeAccepted(tls) ? tls : "verify";
    if (Tls != tls)
        Refused.push_back("Значение \"" + tls + "\" ключа MySQL/Tls не принято (off, on или verify); "
                          "используется verify.");
    Read(ini, mySqlSection, "TlsCa", TlsCa);
    Read(ini, mySqlSection, "TlsCert", TlsCert);
    Read(ini, mySqlSection, "TlsKey", TlsKey);
}

bool TConfig::DatabaseNameAccepted(const std::string& name)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The explicit ASCII ranges keep the check independent of the locale: "plant_1" passes, "123"
    // fails as digits alone, and "my-db" fails on the hyphen.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), plain) &&
           !std::all_of(name.begin(), name.end(), digit);
}

bool TConfig::TlsModeAccepted(const std::string& mode)
{
    return mode == "off" || mode == "on" || mode == "verify";
}

void TConfig::ReadEntryKeys(const TIniFile& ini)
{
    Read(ini, mySqlSection, "ServiceName", ServiceName);
    // Names longer than 99 characters are cut to their first 99.
    ServiceName.resize(std::min(ServiceName.size(), MaxServiceName));
    Read(ini, mySqlSection, "StartTime", StartTime);
}

int TConfig::ReadLogKeepDays(const TIniFile& ini)
{
    // A malformed value gives the default 90, and any value below 0 becomes 0.
    return std::max(ini.ReadInteger(mainSection, "LogKeepDays", DefaultLogKeepDays), 0);
}

void TConfig::WriteKeys(TIniFile& ini) const
{
    // Texts are written unconditionally, since Read never records them as unreadable.
    ini.WriteString(mainSection, "JUMO_PortName", JUMO_PortName);
    Write(ini, mainSection, "JUMO_PortSpeed", JUMO_PortSpeed);
    Write(ini, mainSection, "JUMO_device_num", JUMO_device_num);
    Write(ini, mainSection, "ITM_device_num", ITM_device_num);
    ini.WriteString(mainSection, "TRM_PortName", TRM_PortName);
    Write(ini, mainSection, "TRM_PortSpeed", TRM_PortSpeed);
    Write(ini, mainSection, "TRM_device_num", TRM_device_num);
    Write(ini, mainSection, "MaxWriteCount", MaxWriteCount);
    Write(ini, mainSection, "AverageLen", AverageLen);
    Write(ini, mainSection, "AutoStart", AutoStart);
    Write(ini, mainSection, "ShowEmulTab", ShowEmulTab);
    Write(ini, mainSection, "AutoHide", AutoHide);
    Write(ini, mainSection, "SaveLogFlag", SaveLogFlag);
    Write(ini, mySqlSection, "AutoCleanFlag", AutoCleanFlag);
    Write(ini, mySqlSection, "DatabaseSize", DatabaseSize);
    ini.WriteString(mySqlSection, "Login", Login);
    ini.WriteString(mySqlSection, "Comp", Comp);
    // Compared with the plain text kept at a failed decode. A password read normally is never in
    // Unreadable, so each save stores a fresh enciphering of it.
    if (!KeepsLine(mySqlSection, passwordKey.c_str(), Password))
        WritePassword(ini, Password);
    Write(ini, mySqlSection, "Version", Version);
}

void TConfig::WritePassword(TIniFile& ini, const std::string& plain)
{
    // EncryptPassword throws EConvertError for a password without a Windows-1251 form, and then
    // the key is left as it was.
    ini.WriteString(mySqlSection, passwordKey, EncryptPassword(plain));
}

std::filesystem::path IniFilePath()
{
    return platform::HomeDir() / "vireya.INI";
}
