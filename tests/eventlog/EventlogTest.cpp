/*
 * Tests the bounded event FIFO and the log writer built on it. Events go into a ring through Put
 * or AddEvent and are taken with Get. TimerGetLogTimer drains them ten at a time into the day's
 * file in the home folder's LOG folder and, by their alert bits, into a TEventAlertSink. The
 * fixture gives each test a fresh home folder named by the process id and removes it afterwards.
 * The test that changes the global ring and beep function restores both.
 */
#include "eventlog/Eventlog.h"

#include "platform/Beep.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Stands in for the platform beep, so that beeps from refused AddEvent calls can be counted.
std::atomic<int> beeps{0};
void CountBeep() { ++beeps; }

struct TRecordingSink : TEventAlertSink {
    std::vector<std::pair<std::string, bool>> Shown;
    // Keeps each shown text with its ownWindow flag, so the choice of window can be compared.
    void ShowEvent(const std::string& text, TDateTime, std::int32_t, bool ownWindow) override
    {
        Shown.emplace_back(text, ownWindow);
    }
};

class EventLogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel test processes out of each other's folders, and SetHomeDir
        // points the log writer at this one.
        Home = fs::temp_directory_path() / ("vireya_log_" + std::to_string(getpid()));
        fs::remove_all(Home);
        fs::create_directories(Home);
        platform::SetHomeDir(Home);
    }
    void TearDown() override { fs::remove_all(Home); }

    fs::path TodayFile() const
    {
        return Home / "LOG" / (FormatDateTime("yyyy_mm_dd", Now()) + ".log");
    }
    std::vector<std::string> Lines() const
    {
        // Lines end with CR LF, and getline strips only the LF. Each line read therefore keeps a
        // trailing '\r', as the expectations show.
        std::ifstream in(TodayFile(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    fs::path Home;
};

std::string Take(TEventFIFO& fifo)
{
    TEventFIFO_Rec event;
    EXPECT_TRUE(fifo.Get(event));
    return event.Text;
}

}  // namespace

TEST(EventFIFO, SmallCapacityIsRaisedToTen)
{
    // A capacity under ten is raised to ten; the global ring holds 400.
    EXPECT_EQ(TEventFIFO(5).GetCapacity(), 10);
    EXPECT_EQ(EventFIFO().GetCapacity(), 400);
}

TEST(EventFIFO, FullRingRefusesAndBeepsKeepingTheOldest)
{
    TEventFIFO fifo(400);
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(fifo.Put(TEventLevel::Info, std::to_string(i), 0));
    // A full ring refuses the newest event and keeps the 400 already queued, in their order.
    EXPECT_FALSE(fifo.Put(TEventLevel::Info, "401st", 0));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(Take(fifo), std::to_string(i));

    // Get on an empty ring returns false and leaves the record as it was.
    TEventFIFO_Rec untouched{"kept"};
    EXPECT_FALSE(fifo.Get(untouched));
    EXPECT_EQ(untouched.Text, "kept");

    // Through AddEvent the global ring beeps once per refused event.
    platform::SetBeepFunction(CountBeep);
    int added = 0;
    // The global ring takes 400 events. The 401st is refused with one beep, which ends the loop.
    while (AddEvent(TEventLevel::Info, "fill"))
        ++added;
    EXPECT_EQ(beeps.load(), 1);
    // A null text is refused as well, but without a beep: the count stays at 1.
    EXPECT_FALSE(AddEvent(TEventLevel::Info, static_cast<const char*>(nullptr)));
    EXPECT_EQ(beeps.load(), 1);
    platform::SetBeepFunction(nullptr);
    // The global ring is emptied so later tests find it empty.
    while (EventFIFO().GetCount() > 0)
        Take(EventFIFO());
    EXPECT_EQ(added, 400);
}

TEST(EventFIFO, OrderSurvivesTheWrap)
{
    // Seven puts and seven takes per round, in a ring of ten, move the read and write positions
    // past the end in the second round. 49 events pass in all.
    TEventFIFO fifo(10);
    int next = 0, expected = 0;
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(fifo.Put(TEventLevel::Info, std::to_string(next++), 0));
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(Take(fifo), std::to_string(expected++));
    }
}

TEST(EventFIFO, ConcurrentProducersLoseNothingAndKeepTheirOrder)
{
    TEventFIFO fifo(400);
    constexpr int producers = 4, perProducer = 2000;
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                while (!fifo.Put(TEventLevel::Info, std::to_string(p) + ":" + std::to_string(i), p))
                    std::this_thread::yield();
            --running;
        });
    std::vector<int> nextOf(producers, 0);
    int received = 0;
    while (received < producers * perProducer) {
        TEventFIFO_Rec event;
        if (!fifo.Get(event)) {
            std::this_thread::yield();
            continue;
        }
        // The per-producer counter checks that no event of a producer is lost or reordered, while
        // events of different producers interleave freely.
        ASSERT_EQ(event.Text, std::to_string(event.Kind) + ":" + std::to_string(nextOf[event.Kind]));
        ++nextOf[event.Kind];
        ++received;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(fifo.GetCount(), 0);
}

TEST_F(EventLogFiles, TickDrainsTenEventsAsLogLines)
{
    TEventFIFO fifo(400);
    for (int i = 0; i < 25; ++i)
        fifo.Put(TEventLevel::Info, "event " + std::to_string(i), 0);
    // Each drain writes at most ten events, so 25 events take three calls: 10, 10 and 5 lines.
    TimerGetLogTimer(fifo, true, nullptr);
    EXPECT_EQ(Lines().size(), 10u);
    TimerGetLogTimer(fifo, true, nullptr);
    TimerGetLogTimer(fifo, true, nullptr);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.back().substr(lines.back().size() - 9), "event 24\r");

    // seconds | dd.mm.yyyy | hh:nn:ss | text, ended by CR LF
    std::istringstream fields(lines.front());
    std::string up, sep1, date, sep2, time, sep3;
    // A line holds uptime seconds, date, time and text, with "|" set between spaces. Extraction by
    // >> therefore yields each separator as a word of its own.
    fields >> up >> sep1 >> date >> sep2 >> time >> sep3;
    EXPECT_GT(std::stoul(up), 0u);
    EXPECT_EQ(date, FormatDateTime("dd.mm.yyyy", Now()));
    EXPECT_EQ(time.size(), 8u);
    EXPECT_EQ(sep1 + sep2 + sep3, "|||");
    EXPECT_EQ(lines.front().substr(lines.front().find("event")), "event 0\r");
}

TEST_F(EventLogFiles, AlertBitsReachTheSinkAlsoWithoutFiles)
{
    TEventFIFO fifo(400);
    fifo.Put(TEventLevel::Info, "plain", 0);
    // Only events with bit 0x001 reach the sink. 0x100 alone shows nothing, 0x101 asks for its own
    // window, and 0x080 leaves the shared window as it was.
    fifo.Put(TEventLevel::Info, "shared", 0x001);
    fifo.Put(TEventLevel::Info, "own", 0x101);
    fifo.Put(TEventLevel::Info, "own bit alone", 0x100);
    fifo.Put(TEventLevel::Info, "red shared", 0x081);
    TRecordingSink sink;
    TimerGetLogTimer(fifo, false, &sink);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"shared", false}, {"own", true}, {"red shared", false}};
    EXPECT_EQ(sink.Shown, expected);
    // With file writing off, the sink still gets its events and no LOG folder is made.
    EXPECT_FALSE(fs::exists(Home / "LOG"));
}

// The log tells about the plant: its owner and group read it, whatever the
// umask of whoever started the service.
TEST_F(EventLogFiles, FolderAndFilesAreForOwnerAndGroupUnderAnyUmask)
{
    // Under umask 0 a mode left to the umask would be wider. The expected 0750 and 0640 therefore
    // show that the writer sets the modes itself. The umask is put back before any assertion can
    // return.
    const mode_t previous = ::umask(0);
    const bool written = WriteLogLine("first");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(Home / "LOG").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(TodayFile()).permissions(), fs::perms(0640));
    // A mode changed on an existing file is kept when the next line is appended.
    fs::permissions(TodayFile(), fs::perms(0600));
    ASSERT_TRUE(WriteLogLine("second"));
    EXPECT_EQ(fs::status(TodayFile()).permissions(), fs::perms(0600));
}

TEST_F(EventLogFiles, RemovedFolderIsMadeAgainAndFilesAreAppended)
{
    ASSERT_TRUE(WriteLogLine("first"));
    // The next write makes the removed folder again, so only lines written after the removal
    // remain. Cyrillic text is written as given.
    fs::remove_all(Home / "LOG");
    ASSERT_TRUE(WriteLogLine("second"));
    ASSERT_TRUE(WriteLogLine("третья"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"second\r", "третья\r"}));
}

TEST_F(EventLogFiles, UnwritableFolderLosesTheLineOnly)
{
    // A plain file named LOG blocks the folder: the line is lost and WriteLogLine returns false,
    // but the drain still empties the ring.
    std::ofstream(Home / "LOG") << "a file where the folder should be";
    EXPECT_FALSE(WriteLogLine("lost"));
    TEventFIFO fifo(400);
    fifo.Put(TEventLevel::Info, "drained anyway", 0);
    TimerGetLogTimer(fifo, true, nullptr);
    EXPECT_EQ(fifo.GetCount(), 0);
}
