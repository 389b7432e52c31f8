#pragma once
#include <filesystem>

namespace platform {

// The folder that holds the INI file, the LOG folder and the port timeout
// files: --home when given, else the folder of the executable.
std::filesystem::path HomeDir();
void SetHomeDir(const std::filesystem::path& dir);

std::filesystem::path ExecutablePath();

}  // namespace platform
