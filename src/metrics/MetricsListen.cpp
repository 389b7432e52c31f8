/*
 * Reads the metrics address from the ini file and trims spaces and tabs at both ends.
 */
#include "metrics/MetricsListen.h"

#include "config/IniFile.h"

std::string ReadMetricsListen(const TIniFile& ini)
{
    const std::string text = ini.ReadString("Metrics", "MetricsListen", "");
    const auto first = text.find_first_not_of(" \t");
    // A value of only blanks counts as empty, the same as no value.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
