/*
 * Builds the path of a serial port's time-out file and reads its five time-outs into a
 * SerialTimeouts. Each key starts from the default-constructed value, so a key absent from the
 * file keeps its default.
 */
#include "fieldbus/PortTimeouts.h"

#include "config/IniFile.h"
#include "platform/HomeDir.h"

namespace {

std::uint32_t ReadMs(const TIniFile& ini, const char* key, std::uint32_t def)
{
    // The value passes through int in both directions, so a negative number in the file comes back
    // as its unsigned 32-bit value: -1 becomes 4294967295.
    return static_cast<std::uint32_t>(ini.ReadInteger("timeouts", key, static_cast<int>(def)));
}

}  // namespace

std::filesystem::path TimeoutFilePath(const std::string& portName)
{
    return platform::HomeDir() / (platform::SerialBareName(portName) + "SET.INI");
}

platform::SerialTimeouts ReadTimeoutFile(const std::filesystem::path& file)
{
    const TIniFile ini(file);
    const platform::SerialTimeouts def;
    platform::SerialTimeouts t;
    t.ReadInterval = ReadMs(ini, "RInterval", def.ReadInterval);
    t.ReadMultiplier = ReadMs(ini, "RMult", def.ReadMultiplier);
    t.ReadConstant = ReadMs(ini, "RConst", def.ReadConstant);
    t.WriteMultiplier = ReadMs(ini, "WMult", def.WriteMultiplier);
    t.WriteConstant = ReadMs(ini, "WConst", def.WriteConstant);
    return t;
}
