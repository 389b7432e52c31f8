/*
 * Reads the process table and the kernel lock list under /proc: RunningExecutables walks the
 * numeric entries and resolves each one's executable, and DeviceLocker matches granted flock lines
 * against a device node's file identity to name its holder.
 */
#include "platform/ProcessList.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

bool IsPidName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!std::isdigit(c))
            return false;
    return true;
}

std::string ExecutableOf(const std::filesystem::path& procDir)
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(procDir / "exe", ec);
    if (!ec) {
        // A program whose file was replaced (an upgrade) is still this program.
        static const std::string deleted = " (deleted)";
        std::string path = exe.string();
        // The length test keeps a path that is nothing but the suffix.
        if (path.size() > deleted.size() && path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        return path;
    }
    // Used when the link cannot be read; an empty command line gives an empty string, which
    // RunningExecutables skips.
    std::ifstream cmdline(procDir / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return first;
}

// "PID MAJ:MIN:INODE" of a granted flock line of /proc/locks ("1: FLOCK
// ADVISORY WRITE 20647 00:1b:13 0 EOF"); blocked waiters carry "->".
bool LockedNode(const std::string& line, pid_t& pid, unsigned& major, unsigned& minor, unsigned long& inode)
{
    std::istringstream fields(line);
    std::string id, kind, mode, access, node;
    long long owner = 0;
    // On a blocked waiter's line "->" lands in the kind field, so the FLOCK test drops it along
    // with other lock kinds.
    if (!(fields >> id >> kind >> mode >> access >> owner >> node) || kind != "FLOCK")
        return false;
    pid = static_cast<pid_t>(owner);
    // Major and minor are hex, the inode decimal: "00:1b:13" gives major 0, minor 27, inode 13.
    return std::sscanf(node.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3;
}

}  // namespace

std::optional<std::vector<std::string>> RunningExecutables()
{
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> result;
    for (const auto& entry : it) {
        // Non-numeric entries such as self are not processes.
        if (!IsPidName(entry.path().filename().string()))
            continue;
        auto exe = ExecutableOf(entry.path());
        if (!exe.empty())
            result.push_back(std::move(exe));
    }
    return result;
}

std::optional<TDeviceHolder> DeviceLocker(const std::string& path)
{
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0)
        return std::nullopt;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        pid_t pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // The lock list names the locked file by the filesystem holding it and its inode, so the
        // node's st_dev is compared, not st_rdev; the first match wins.
        if (LockedNode(line, pid, major, minor, inode) && major == ::major(device.st_dev) &&
            minor == ::minor(device.st_dev) && inode == device.st_ino)
            return TDeviceHolder{pid, ExecutableOf("/proc/" + std::to_string(pid))};
    }
    return std::nullopt;
}

}  // namespace platform
