#include "components/Icplink.h"

#include "config/IniFile.h"

namespace {

const TSerialLinkTraits DconTraits{
    .PortName = "COM3",
    .Speed = 9600,
    .SendBuffer = 10000,
    .AnswerLimit = 9900,
    .EmptyWritesTolerated = 6,
    .PurgeAfterWrite = false,
    .CountSends = false,
    .WaitWithoutPort = true,
};

// A negative number is taken as the unsigned value of its 32 bits, as the
// Windows time-outs read it.
std::uint32_t ReadMs(const TIniFile& ini, const char* key, std::uint32_t def)
{
    return static_cast<std::uint32_t>(ini.ReadInteger("timeouts", key, static_cast<int>(def)));
}

}  // namespace

platform::SerialTimeouts ReadDconTimeouts(const std::filesystem::path& file)
{
    const TIniFile ini(file);
    platform::SerialTimeouts t;
    t.ReadInterval = ReadMs(ini, "RInterval", 10);
    t.ReadMultiplier = ReadMs(ini, "RMult", 7);
    t.ReadConstant = ReadMs(ini, "RConst", 40);
    t.WriteMultiplier = ReadMs(ini, "WMult", 3);
    t.WriteConstant = ReadMs(ini, "WConst", 30);
    return t;
}

TICPLink::TICPLink() : TSerialLink(DconTraits) {}

platform::SerialTimeouts TICPLink::LineTimeouts() const
{
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    return ReadDconTimeouts(folder / GetIniName());
}

std::string TICPLink::GetCmdString() const
{
    return ReadText(CmdString);
}

void TICPLink::SetCmdString(const std::string& text)
{
    ChangeText(CmdString, text);
    ClearSended();
}

std::string TICPLink::GetIniName() const
{
    return ReadText(IniName);
}

// File names are compared exactly: on this system "COMPORT.INI" is another
// file.
void TICPLink::SetIniName(const std::string& name)
{
    ChangeText(IniName, name);
}
