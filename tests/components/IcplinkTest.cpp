/*
 * Checks the serial ASCII command link against a scripted peer on a pseudo-terminal: how it reads
 * its time-out file, its defaults, one command-and-answer exchange, how it counts and reports
 * failed receptions, and its limits on command and answer length. WorkingFolder moves the process
 * into a temporary folder, so the relative time-out file name resolves there and no test touches
 * the real working folder. DconPeer builds on TLinkOnPeer, whose SetUp opens the link on the peer
 * before each test body runs.
 */
#include "LinkPeer.h"
#include "TempFolder.h"
#include "components/Icplink.h"
#include "components/Visionlink.h"

#include <asm/termbits.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The status text every failed reception is expected to leave: silence, an answer without its
// carriage return, a time-out, or no open port.
const char* const ReceiveFailed = "Не удалось принять блок информации.";

// Runs the test in a working folder of its own, where the link looks for its
// time-out file.
class WorkingFolder {
public:
    // Dir is declared before Old, so the temporary folder already exists when the constructor body
    // makes it the working folder.
    WorkingFolder() : Old(std::filesystem::current_path()) { std::filesystem::current_path(Dir.Path()); }
    // The destructor body runs before the members are destroyed, so the old folder is current
    // again before Dir removes the temporary one.
    ~WorkingFolder() { std::filesystem::current_path(Old); }
    // Writes by full path into the temporary folder, which is the working folder while this object
    // lives.
    void Write(const std::string& name, const std::string& text) const { WriteFileText(Dir.Path() / name, text); }

private:
    TTempFolder Dir{"vireya-dcon-cwd"};
    std::filesystem::path Old;
};

// The baud rate the line was set to, as the peer's side of the pseudo-terminal
// sees it.
std::uint32_t LineSpeed(const TScriptedSlave& peer)
{
    // TCGETS2 reports the speed as a plain number in c_ospeed, including rates that have no Bxxx
    // constant; a failed call returns 0, which fails any speed check.
    termios2 tio{};
    if (ioctl(peer.MasterFd(), TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

TEST(DconTimeouts, FileKeysOrDefaults)
{
    WorkingFolder cwd;
    struct Case {
        const char* Text;
        platform::SerialTimeouts Expected;
    };
    // Reading the cases: no file gives all defaults; keys match whatever their case and whatever
    // the case of their section name; an empty value or a non-number keeps the default; -1 wraps
    // to the largest 32-bit unsigned value.
    const Case cases[] = {
        {nullptr, {10, 7, 40, 3, 30}},
        {"[timeouts]\nRConst=100\nWMult=5\n", {10, 7, 100, 5, 30}},
        {"[TIMEOUTS]\nrinterval=1\nRMult=\nWConst=x\n", {1, 7, 40, 3, 30}},
        {"[timeouts]\nRInterval=-1\n", {0xFFFFFFFFu, 7, 40, 3, 30}},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps one case's file from leaking into the next case; removing
        // a file that is not there is not an error.
        std::filesystem::remove("comport.ini");
        if (c.Text)
            cwd.Write("comport.ini", c.Text);
        // The relative name resolves against the temporary working folder.
        EXPECT_EQ(ReadDconTimeouts("comport.ini"), c.Expected) << (c.Text ? c.Text : "no file");
    }
}

TEST(DconLink, Defaults)
{
    TICPLink link;
    EXPECT_EQ(link.GetPortName(), "COM3");
    EXPECT_EQ(link.GetCmdString(), "$012");
    EXPECT_EQ(link.GetSpeed(), 9600);
    EXPECT_EQ(link.GetIniName(), "comport.ini");
    // The name is kept exactly as given, with no change of case.
    link.SetIniName("COMPORT.INI");
    EXPECT_EQ(link.GetIniName(), "COMPORT.INI");
}

// The link reads its time-out file at connect, in a working folder of the
// test's own.
class DconPeer : public TLinkOnPeer<TICPLink> {
protected:
    WorkingFolder cwd;
};

TEST_F(DconPeer, CommandGoesOutAsGivenAtNineThousandSixHundredBaud)
{
    // The peer answers after its usual turn-around; the link returns the line without its carriage
    // return, both to the caller and through GetResultStr.
    peer.Expect(AnswerLine("!01"));
    std::string answer;
    EXPECT_TRUE(link.SendCommand(answer)) << link.GetStatus();
    EXPECT_EQ(answer, "!01");
    EXPECT_EQ(link.GetResultStr(), "!01");
    // The command string goes out unchanged, followed by a carriage return.
    EXPECT_EQ(Received(peer), std::vector<std::string>{"$012\r"});
    EXPECT_EQ(LineSpeed(peer), 9600u);
    EXPECT_EQ(link.GetSendCounter(), 0);
}

// Driver settings that ask for RTS/CTS handshake: both link families open
// the line with it off.
template <class TLink>
bool HandshakeAfterOpening()
{
    // A fresh peer for each link family, so the first link's settings cannot show up in the second
    // check.
    TScriptedSlave peer;
    termios2 tio{};
    ioctl(peer.MasterFd(), TCGETS2, &tio);
    // The handshake flag is set on the peer's side before the link opens, so a link that left the
    // line settings alone would still have it afterwards.
    tio.c_cflag |= CRTSCTS;
    ioctl(peer.MasterFd(), TCSETS2, &tio);
    TLink link;
    link.SetPortName(peer.PortPath());
    link.SetActive(true);
    EXPECT_TRUE(link.GetActive()) << link.GetStatus();
    link.SetActive(false);
    ioctl(peer.MasterFd(), TCGETS2, &tio);
    return (tio.c_cflag & CRTSCTS) != 0;
}

TEST(SerialLinks, OpenWithoutRtsHandshake)
{
    WorkingFolder cwd;
    EXPECT_FALSE(HandshakeAfterOpening<TICPLink>());
    EXPECT_FALSE(HandshakeAfterOpening<TVisionLink>());
}

TEST_F(DconPeer, FailedReceptionsCountOneErrorEach)
{
    struct Case {
        const char* Name;
        TSlaveScript Script;
        const char* Status;
    };
    const Case cases[] = {
        {"silence", {}, ReceiveFailed},
        {"no carriage return", Answer(Bytes("!01")), ReceiveFailed},
        {"10,000 bytes without end", Answer(Repeat('9', 10000)), "Неожиданно длинный ответ."},
    };
    // The counter goes up by exactly one per failed exchange, whatever the cause of the failure.
    std::int32_t errors = 0;
    for (const auto& c : cases) {
        peer.Expect(c.Script);
        // Each failed exchange must clear the caller's string, not leave its previous contents.
        std::string answer = "old";
        EXPECT_FALSE(link.SendCommand(answer)) << c.Name;
        EXPECT_EQ(answer, "") << c.Name;
        EXPECT_EQ(link.GetStatus(), c.Status) << c.Name;
        EXPECT_EQ(link.GetErrorCounter(), ++errors) << c.Name;
    }
    // An answer just within the limit is whole.
    peer.Expect(AnswerLine(std::string(9900, '7')));
    std::string answer;
    EXPECT_TRUE(link.SendCommand(answer)) << link.GetStatus();
    EXPECT_EQ(answer.size(), 9900u);
}

TEST_F(DconPeer, SlowAnswerWithinTheSecondIsWhole)
{
    peer.Expect({Pause(50), Trickle(Bytes(">+05.123\r"), 60)});
    std::string answer;
    EXPECT_TRUE(link.SendCommand(answer)) << link.GetStatus();
    EXPECT_EQ(answer, ">+05.123");
}

TEST_F(DconPeer, LongCommandsAreWrittenWholeOrRefused)
{
    // 9,999 characters plus the carriage return make 10,000 bytes, which go out whole as one
    // request.
    link.SetCmdString(std::string(9999, 'A'));
    peer.Expect(AnswerLine("!"));
    std::string answer;
    EXPECT_TRUE(link.SendCommand(answer)) << link.GetStatus();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].size(), 10000u);

    // One more character, 10,001 bytes in all, is refused before anything is written: the request
    // count stays at one.
    link.SetCmdString(std::string(10000, 'A'));
    EXPECT_FALSE(link.SendCommand(answer));
    EXPECT_EQ(link.GetStatus(), "Не удалось послать блок информации.");
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(DconPeer, PortNameIsKeptWhileActive)
{
    // A new port name while the link is active is refused, keeps the open port and counts one
    // error.
    link.SetPortName("ttyS0");
    EXPECT_EQ(link.GetPortName(), peer.PortPath());
    EXPECT_EQ(link.GetErrorCounter(), 1);
    EXPECT_EQ(link.GetStatus(), "Нельзя менять порт при активном подключении!");
}

TEST(DconTimeoutFile, AnswerIsAwaitedOneSecondWhateverTheFileSays)
{
    WorkingFolder cwd;
    // The file asks for a 60-second constant read time-out; the test expects the exchange to fail
    // on its own long before that.
    cwd.Write("slow.ini", "[timeouts]\nRInterval=0\nRMult=0\nRConst=60000\n");
    TScriptedSlave peer;
    TICPLink link;
    link.SetIniName("slow.ini");
    link.SetPortName(peer.PortPath());
    link.SetActive(true);
    ASSERT_TRUE(link.GetActive()) << link.GetStatus();
    // Running the exchange on a separate thread with a 10-second wait makes a hang show up as a
    // failed test, not as a blocked run.
    auto exchange = std::async(std::launch::async, [&] {
        std::string answer;
        return link.SendCommand(answer);
    });
    ASSERT_EQ(exchange.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(exchange.get());
    EXPECT_EQ(link.GetStatus(), ReceiveFailed);
}

TEST(DconLink, ReceiveWithoutPortEndsWithTheTimeoutMessage)
{
    TICPLink link;
    // With no port open, a receive still fails with the reception message and counts one error.
    EXPECT_EQ(link.ReciveString(), "");
    EXPECT_EQ(link.GetStatus(), ReceiveFailed);
    EXPECT_EQ(link.GetErrorCounter(), 1);
    std::string answer;
    // A send with no port fails without adding to the error count, which stays at one.
    EXPECT_FALSE(link.SendCommand(answer));
    EXPECT_EQ(link.GetErrorCounter(), 1);
}

}  // namespace
