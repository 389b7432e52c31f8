/*
 * Keeps the home folder behind a mutex; until SetHomeDir runs, the first HomeDir call fills it
 * from the executable's folder.
 */
#include "platform/HomeDir.h"

#include <mutex>
#include <system_error>

namespace platform {

namespace {
std::mutex homeMutex;
std::filesystem::path homeDir;
}

std::filesystem::path ExecutablePath()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty result leaves the home empty, so the next HomeDir call tries again.
    return ec ? std::filesystem::path{} : exe;
}

std::filesystem::path HomeDir()
{
    std::lock_guard lock(homeMutex);
    if (homeDir.empty())
        homeDir = ExecutablePath().parent_path();
    return homeDir;
}

void SetHomeDir(const std::filesystem::path& dir)
{
    std::lock_guard lock(homeMutex);
    homeDir = std::filesystem::absolute(dir);
}

}  // namespace platform
