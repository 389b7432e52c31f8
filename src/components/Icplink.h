#pragma once
#include "components/SerialLink.h"

#include <filesystem>
#include <string>

// An ICP DAS module on a serial port, spoken to in the DCON text protocol:
// CmdString goes out exactly as given followed by a carriage return, and
// the module's answer line comes back. The line's time-outs come from the
// file IniName in the working folder, section `timeouts`, read at each
// connect (RInterval 10, RMult 7, RConst 40, WMult 3, WConst 30 ms when
// absent); whatever it says, an answer is awaited at most one second.
// Sending does not advance SendCounter. A command longer than 9999
// characters is refused unsent.
class TICPLink : public TSerialLink {
public:
    TICPLink();

    std::string GetCmdString() const;
    // Stores the command and clears Sended.
    void SetCmdString(const std::string& text);
    std::string GetIniName() const;
    void SetIniName(const std::string& name);

protected:
    std::string CommandText() const override { return GetCmdString(); }
    platform::SerialTimeouts LineTimeouts() const override;

private:
    std::string CmdString = "$012";
    std::string IniName = "comport.ini";
};

// The time-out file of a DCON link, as the link reads it.
platform::SerialTimeouts ReadDconTimeouts(const std::filesystem::path& file);
