/*
 * Creates the /metrics endpoint only when vireya.INI exists as a regular file and names a
 * non-empty MetricsListen address; otherwise it returns null and the program runs without one.
 */
#include "shell/MetricsStart.h"

#include "config/Config.h"
#include "config/IniFile.h"
#include "metrics/MetricsListen.h"

#include <filesystem>

std::unique_ptr<TMetricsEndpoint> StartMetricsEndpoint(TServiceControl& service)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(IniFilePath(), error))
        return nullptr;
    const std::string address = ReadMetricsListen(TIniFile(IniFilePath()));
    if (address.empty())
        return nullptr;
    return std::make_unique<TMetricsEndpoint>(service, address);
}
