#include "platform/ProcessList.h"

#include <cctype>
#include <filesystem>
#include <fstream>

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
        if (path.size() > deleted.size() && path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        return path;
    }
    std::ifstream cmdline(procDir / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return first;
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
        if (!IsPidName(entry.path().filename().string()))
            continue;
        auto exe = ExecutableOf(entry.path());
        if (!exe.empty())
            result.push_back(std::move(exe));
    }
    return result;
}

}  // namespace platform
