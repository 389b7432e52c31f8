#pragma once
#include <string>

namespace platform {

// The priorities the journal reads from a line's "<N>" prefix (sd-daemon.h).
enum class JournalPriority { Error, Warning, Notice, Info };

// True when `journalStream` (JOURNAL_STREAM: "device:inode", as the service
// manager sets it) names the file that `fd` is open on.
bool IsJournalStream(const char* journalStream, int fd);

// Standard error is the journal's stream: the program runs under the service
// manager with its output going to the journal. Decided at the first call.
bool StandardErrorIsJournal();

// "<N>" and the text on one line: line breaks inside the text become spaces,
// since the journal would make each part an entry of its own.
std::string JournalLine(JournalPriority priority, const std::string& text);

// Writes JournalLine to standard error in one write.
void WriteJournalLine(JournalPriority priority, const std::string& text);

}  // namespace platform
