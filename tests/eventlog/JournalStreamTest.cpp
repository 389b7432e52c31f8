/*
 * Tests helpers for writing to the system journal through a stream. IsJournalStream compares a
 * "device:inode" text with the file open on a descriptor. JournalLine makes one line prefixed
 * "<n>" with the priority number, and EventPriority maps event levels onto those priorities.
 */
#include "eventlog/Eventlog.h"
#include "platform/JournalStream.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::JournalPriority;

std::string DeviceInode(int fd)
{
    // Builds the same "device:inode" form, in decimal, from fstat of the descriptor.
    struct stat st {};
    fstat(fd, &st);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(JournalStream, NamesTheFileOpenOnTheDescriptorOnly)
{
    int pipeA[2], pipeB[2];
    ASSERT_EQ(pipe(pipeA), 0);
    ASSERT_EQ(pipe(pipeB), 0);
    const std::string a = DeviceInode(pipeA[1]);
    // Only the exact text of the descriptor's own file matches. Another pipe, extra characters,
    // the device part alone, an empty text and a null pointer are all refused.
    const struct {
        std::string Value;
        bool Journal;
    } cases[] = {
        {a, true},
        {DeviceInode(pipeB[1]), false},
        {a + "x", false},
        {a.substr(0, a.find(':')), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsJournalStream(c.Value.c_str(), pipeA[1]), c.Journal) << c.Value;
    EXPECT_FALSE(platform::IsJournalStream(nullptr, pipeA[1]));
    for (int fd : {pipeA[0], pipeA[1], pipeB[0], pipeB[1]})
        close(fd);
}

TEST(JournalStream, OneLineWithItsPriorityPrefix)
{
    EXPECT_EQ(platform::JournalLine(JournalPriority::Error, "Сбой чтения сигнала PLS"),
              "<3>Сбой чтения сигнала PLS\n");
    EXPECT_EQ(platform::JournalLine(JournalPriority::Warning, "a"), "<4>a\n");
    // Line breaks inside the text become spaces, one each for "\n" and "\r", so the text stays one
    // journal line.
    EXPECT_EQ(platform::JournalLine(JournalPriority::Info,
                                    "Не могу открыть COM-порт.\n\rВозможно, он используется"),
              "<6>Не могу открыть COM-порт.  Возможно, он используется\n");
}

// The caller's level decides, whatever the words: an error text told as
// information stays information, a plain text told as an error is one.
TEST(JournalStream, TheCallersLevelDecidesThePriority)
{
    // Levels map to Error 3, Warning 4, Notice 5 and Info 6, the syslog numbering.
    const struct {
        TEventLevel Level;
        const char* Text;
        const char* Line;
    } cases[] = {
        {TEventLevel::Error, "Буфер записей полон", "<3>Буфер записей полон\n"},
        {TEventLevel::Warning, "Потеряна связь", "<4>Потеряна связь\n"},
        {TEventLevel::Notice, "Связь восстановлена", "<5>Связь восстановлена\n"},
        {TEventLevel::Info, "Ошибка в имени", "<6>Ошибка в имени\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::JournalLine(EventPriority(c.Level), c.Text), c.Line) << c.Text;
}

}  // namespace
