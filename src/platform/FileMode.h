#pragma once
#include <filesystem>
#include <sys/types.h>

namespace platform {

// Makes `file` with exactly `mode`, whatever the process's umask; a file that
// exists already keeps the mode it has. False when it cannot be made.
bool CreateFileWithMode(const std::filesystem::path& file, mode_t mode);

// Makes `folder` (and missing parents, with the same mode) with exactly
// `mode`; an existing folder keeps its mode. False when it cannot be made.
bool CreateFolderWithMode(const std::filesystem::path& folder, mode_t mode);

}  // namespace platform
