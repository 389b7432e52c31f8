/*
 * Creates files and folders with an exact mode whatever the umask, by creating them and then
 * setting the mode outright; entries that exist already count as success.
 */
#include "platform/FileMode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool CreateFileWithMode(const std::filesystem::path& file, mode_t mode)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno == EEXIST;
    // The umask may have taken bits the mode asks for.
    const bool set = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return set;
}

bool CreateFolderWithMode(const std::filesystem::path& folder, mode_t mode)
{
    if (::mkdir(folder.c_str(), mode) != 0) {
        if (errno == EEXIST)
            return std::filesystem::is_directory(folder);
        // ENOENT means a parent is missing: parents are made first, up to the root or a bare name,
        // then this folder is tried again.
        if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder ||
            !CreateFolderWithMode(folder.parent_path(), mode))
            return false;
        return CreateFolderWithMode(folder, mode);
    }
    return ::chmod(folder.c_str(), mode) == 0;
}

}  // namespace platform
