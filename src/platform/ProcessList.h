#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Executable paths of the running processes; nullopt when the process list
// cannot be read at all. A process whose executable is hidden from us is
// given by the first word of its command line.
std::optional<std::vector<std::string>> RunningExecutables();

}  // namespace platform
