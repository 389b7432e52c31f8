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
    EXPECT_EQ(platform::JournalLine(JournalPriority::Info,
                                    "Не могу открыть COM-порт.\n\rВозможно, он используется"),
              "<6>Не могу открыть COM-порт.  Возможно, он используется\n");
}

TEST(JournalStream, FailuresAreErrors)
{
    const struct {
        const char* Text;
        std::int32_t Kind;
        JournalPriority Priority;
    } cases[] = {
        {"--> Запуск программы <---", 0, JournalPriority::Info},
        {"Подключение к MySQL произведено успешно.", 0, JournalPriority::Info},
        {"TRM: Порт /dev/ttyUSB1 подключен повторно.", 0, JournalPriority::Info},
        {"Сбой чтения сигнала PLS", 0, JournalPriority::Error},
        {"*** SQL error: 'insert into x'", 0, JournalPriority::Error},
        {"!!! Ошибка в функции TranslateIn() !!!", 0, JournalPriority::Error},
        {"Не могу подключиться к MySQL cерверу.", 0, JournalPriority::Error},
        {"TRM: Не могу подключить порт /dev/ttyUSB1", 0, JournalPriority::Error},
        {"MySQL сервер недоступен.", 0, JournalPriority::Error},
        {"Фатальная ошибка!: Попытка соединения с неправильной скоростью!", 0, JournalPriority::Error},
        {"### Слишком много сигналов ###", 0, JournalPriority::Warning},
        {"Проверьте плотность", EventShowWindow, JournalPriority::Warning},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventPriority(c.Text, c.Kind), c.Priority) << c.Text;
}

}  // namespace
