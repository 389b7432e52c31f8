#include "config/Config.h"

#include "config/ConfigCipher.h"
#include "platform/HomeDir.h"

#include <algorithm>

namespace {

const std::string mainSection = "main";
const std::string mySqlSection = "MySQL";
const std::string passwordKey = "Password";

void Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<int>& member)
{
    member = ini.ReadInteger(section, key, member);
}

void Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<bool>& member)
{
    member = ini.ReadBool(section, key, member);
}

void Read(const TIniFile& ini, const std::string& section, const char* key, std::string& member)
{
    member = ini.ReadString(section, key, member);
}

}  // namespace

void TConfig::ReadKeys(const TIniFile& ini)
{
    Read(ini, mainSection, "MaxWriteCount", MaxWriteCount);
    Read(ini, mainSection, "JUMO_PortName", JUMO_PortName);
    Read(ini, mainSection, "JUMO_PortSpeed", JUMO_PortSpeed);
    Read(ini, mainSection, "JUMO_device_num", JUMO_device_num);
    Read(ini, mainSection, "ITM_device_num", ITM_device_num);
    Read(ini, mainSection, "TRM_PortName", TRM_PortName);
    Read(ini, mainSection, "TRM_PortSpeed", TRM_PortSpeed);
    Read(ini, mainSection, "TRM_device_num", TRM_device_num);
    Read(ini, mainSection, "AverageLen", AverageLen);
    if (AverageLen > MaxAverageLen)
        AverageLen = DefaultAverageLen;
    Read(ini, mainSection, "AutoStart", AutoStart);
    Read(ini, mainSection, "ShowEmulTab", ShowEmulTab);
    Read(ini, mainSection, "AutoHide", AutoHide);
    Read(ini, mainSection, "SaveLogFlag", SaveLogFlag);
    LogKeepDays = ReadLogKeepDays(ini);
    Read(ini, mySqlSection, "AutoCleanFlag", AutoCleanFlag);
    Read(ini, mySqlSection, "DatabaseSize", DatabaseSize);
    DatabaseSize = std::max(DatabaseSize.load(), MinDatabaseSize);
    Read(ini, mySqlSection, "Login", Login);
    Read(ini, mySqlSection, "Comp", Comp);
    const std::string stored = ini.ReadString(mySqlSection, passwordKey, "");
    Read(ini, mySqlSection, "Version", Version);
    // The member only ever holds plain text: a text that fails to decode
    // leaves the old password, not the cipher, to be enciphered again later.
    Password = stored.empty() ? std::string() : DecryptPassword(stored);
}

void TConfig::ReadEntryKeys(const TIniFile& ini)
{
    Read(ini, mySqlSection, "ServiceName", ServiceName);
    ServiceName.resize(std::min(ServiceName.size(), MaxServiceName));
    Read(ini, mySqlSection, "StartTime", StartTime);
}

int TConfig::ReadLogKeepDays(const TIniFile& ini)
{
    return std::max(ini.ReadInteger(mainSection, "LogKeepDays", DefaultLogKeepDays), 0);
}

void TConfig::WriteKeys(TIniFile& ini) const
{
    ini.WriteString(mainSection, "JUMO_PortName", JUMO_PortName);
    ini.WriteInteger(mainSection, "JUMO_PortSpeed", JUMO_PortSpeed);
    ini.WriteInteger(mainSection, "JUMO_device_num", JUMO_device_num);
    ini.WriteInteger(mainSection, "ITM_device_num", ITM_device_num);
    ini.WriteString(mainSection, "TRM_PortName", TRM_PortName);
    ini.WriteInteger(mainSection, "TRM_PortSpeed", TRM_PortSpeed);
    ini.WriteInteger(mainSection, "TRM_device_num", TRM_device_num);
    ini.WriteInteger(mainSection, "MaxWriteCount", MaxWriteCount);
    ini.WriteInteger(mainSection, "AverageLen", AverageLen);
    ini.WriteBool(mainSection, "AutoStart", AutoStart);
    ini.WriteBool(mainSection, "ShowEmulTab", ShowEmulTab);
    ini.WriteBool(mainSection, "AutoHide", AutoHide);
    ini.WriteBool(mainSection, "SaveLogFlag", SaveLogFlag);
    ini.WriteBool(mySqlSection, "AutoCleanFlag", AutoCleanFlag);
    ini.WriteInteger(mySqlSection, "DatabaseSize", DatabaseSize);
    ini.WriteString(mySqlSection, "Login", Login);
    ini.WriteString(mySqlSection, "Comp", Comp);
    WritePassword(ini, Password);
    ini.WriteInteger(mySqlSection, "Version", Version);
}

void TConfig::WritePassword(TIniFile& ini, const std::string& plain)
{
    ini.WriteString(mySqlSection, passwordKey, EncryptPassword(plain));
}

std::filesystem::path IniFilePath()
{
    return platform::HomeDir() / "vireya.INI";
}
