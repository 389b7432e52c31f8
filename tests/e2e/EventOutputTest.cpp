// Where the service's event log goes besides its daily files: the journal
// when standard error is the journal's stream, and how long the daily files
// are kept.
#include "ServiceProcess.h"
#include "TempFolder.h"
#include "UnusedPort.h"
#include "WaitUntil.h"
#include "eventlog/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string DeviceInode(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The headless service with its standard error on a pipe that the test
// reads, and JOURNAL_STREAM set as the service manager would set it.
class TServiceOnPipe {
public:
    // `journalStream` gets the pipe's "device:inode" and returns the value to set.
    TServiceOnPipe(const fs::path& home, const std::function<std::string(const std::string&)>& journalStream)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        Read = ends[0];
        fcntl(Read, F_SETFL, O_NONBLOCK);
        std::vector<std::string> env{"JOURNAL_STREAM=" + journalStream(DeviceInode(ends[1]))};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "JOURNAL_STREAM=", 15) != 0)
                env.emplace_back(*e);
        const std::vector<std::string> argv{TServiceProcess::Program(), "--headless", "--home", home.string()};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
        const int rc = posix_spawn(&Pid, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                   Pointers(env).data());
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }

    ~TServiceOnPipe()
    {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        close(Read);
    }

    // What came on standard error so far.
    const std::string& Err()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(Read, buffer, sizeof buffer)) > 0)
            Text.append(buffer, static_cast<std::size_t>(n));
        return Text;
    }

    int Stop()
    {
        kill(Pid, SIGTERM);
        int status = 0;
        waitpid(Pid, &status, 0);
        Pid = -1;
        Err();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::vector<char*> Pointers(const std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (const auto& t : texts)
            pointers.push_back(const_cast<char*>(t.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t Pid = -1;
    int Read = -1;
    std::string Text;
};

// A home whose server does not answer and whose stored password cannot be
// decoded: the start logs, then fails its configuration load every second.
class EventOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileText(Home.Path() / "vireya.INI",
                      "[main]\nAutoStart=1\nLogKeepDays=90\n[MySQL]\nStartTime=0\nServiceName=vireya-e2e-none\n"
                      "Comp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\nPassword=ABC\n");
    }

    bool Logged(const std::string& text) const { return TServiceProcess(Home.Path()).Logged(text); }

    TTempFolder Home{"vireya_events"};
};

TEST_F(EventOutput, EveryEventReachesTheJournalWithItsPriority)
{
    TServiceOnPipe service(Home.Path(), [](const std::string& pipe) { return pipe; });
    // The load's failure keeps its reason: the password's own text.
    ASSERT_TRUE(WaitUntil([&] { return service.Err().find("<3>Ошибка в LoadConfig: ") != std::string::npos; },
                          30000))
        << service.Err();
    EXPECT_EQ(service.Stop(), 0);
    const std::string& journal = service.Err();
    EXPECT_EQ(journal.find("<6>--> Запуск программы <---\n"), 0u) << journal;
    EXPECT_NE(journal.find("<6>--> Завершение работы перед выгрузкой Windows <---\n"), std::string::npos)
        << journal;
    // One journal line per event of the daily file.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = journal.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(static_cast<int>(lines), TServiceProcess(Home.Path()).CountLogged(" | ")) << journal;
    for (std::size_t at = 0; at < journal.size(); at = journal.find('\n', at) + 1)
        EXPECT_TRUE(journal[at] == '<' && journal[at + 1] >= '3' && journal[at + 1] <= '6' && journal[at + 2] == '>')
            << journal.substr(at, journal.find('\n', at) - at);
}

TEST_F(EventOutput, StandardErrorThatIsNotTheJournalGetsNothing)
{
    const std::string other = DeviceInode(STDIN_FILENO);
    TServiceOnPipe service(Home.Path(), [&](const std::string&) { return other; });
    ASSERT_TRUE(WaitUntil([&] { return Logged("Ошибка в LoadConfig"); }, 30000));
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_EQ(service.Err(), "");
}

std::string DailyName(TDateTime day)
{
    return FormatDateTime("yyyy_mm_dd", day) + ".log";
}

TEST_F(EventOutput, DailyFilesOlderThanTheDaysKeptGoAtStart)
{
    const TDateTime today = std::floor(Now());
    const fs::path log = Home.Path() / "LOG";
    fs::create_directory(log);
    for (int age = 0; age < 100; ++age)
        WriteFileText(log / DailyName(today - age), "old\r\n");
    const std::set<std::string> others = {"notes.txt", "2000_01_01.log.bak", "2000_02_30.log"};
    for (const auto& name : others)
        WriteFileText(log / name, "kept");

    TServiceProcess service(Home.Path());
    service.Start();
    ASSERT_TRUE(WaitUntil([&] { return service.Logged("Удалено старых файлов журнала: 9 (хранятся 90 суток)."); },
                          30000))
        << service.LogText();
    EXPECT_EQ(service.Stop(SIGTERM, 10000).ExitCode, 0);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(log))
        left.insert(entry.path().filename().string());
    std::set<std::string> expected = others;
    // A run that crosses midnight writes tomorrow's file as well.
    expected.insert(DailyName(Now()));
    for (int age = 0; age <= 90; ++age)
        expected.insert(DailyName(today - age));
    EXPECT_EQ(left, expected);
}

}  // namespace
