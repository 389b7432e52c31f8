/*
 * Sends log lines to the systemd journal when standard error is its stream: JOURNAL_STREAM is
 * matched against standard error's device and inode once, and each line gets a priority prefix,
 * has its breaks flattened and is written out in full.
 */
#include "platform/JournalStream.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsJournalStream(const char* journalStream, int fd)
{
    if (journalStream == nullptr)
        return false;
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    // The trailing %c converts only when text follows the inode, making the count 3, so "8:12x" is
    // rejected while "8:12" passes.
    if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

bool StandardErrorIsJournal()
{
    static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
    return journal;
}

std::string JournalLine(JournalPriority priority, const std::string& text)
{
    std::string line = priority == JournalPriority::Error     ? SD_ERR
                       : priority == JournalPriority::Warning ? SD_WARNING
                       : priority == JournalPriority::Notice  ? SD_NOTICE
                                                              : SD_INFO;
    line += text;
    // Index 3 skips the three-character "<N>" prefix.
    for (std::size_t i = 3; i < line.size(); ++i)
        if (line[i] == '\n' || line[i] == '\r')
            line[i] = ' ';
    line += '\n';
    return line;
}

void WriteJournalLine(JournalPriority priority, const std::string& text)
{
    const std::string line = JournalLine(priority, text);
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + sent, line.size() - sent);
        // A short write resumes at the first unsent byte; EINTR retries without advancing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the journal is gone; the daily file still has the line
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace platform
