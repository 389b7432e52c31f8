/*
 * Tests TSerialPort against a TScriptedSlave over a pseudo-terminal. The cases cover reads ended
 * by the interval, total and frame-silence timeouts, reads that take more than asked up to a
 * capacity, purge, write with drain, hang-up, and exclusive opening. Separate suites check the
 * line settings on a bare pty pair and the mapping of errno values to error kinds. Before each
 * fixture test the port opens the slave's path at 9600 8N1. Tests then push bytes with Inject or
 * queue an answer with Expect, and check what Read or ReadFrame returned and what BytesWaiting
 * still reports.
 */
#include "ScriptedSlave.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "platform/SerialPort.h"

#include <chrono>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;
using platform::SerialTimeouts;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port.Open(slave.PortPath()));
        ASSERT_EQ(port.SetLine8N1(9600), platform::SerialLineResult::Applied);
    }

    // Waits until the driver holds `count` bytes for us.
    void AwaitBytes(std::size_t count)
    {
        std::size_t waiting = 0;
        // Polls BytesWaiting until it reaches count or WaitUntil gives up, and the ASSERT then
        // rejects both too few bytes and too many.
        WaitUntil([&] { return port.BytesWaiting(waiting) && waiting >= count; }, 5000, 1);
        ASSERT_EQ(waiting, count);
    }

    TScriptedSlave slave;
    platform::TSerialPort port;
    std::uint8_t buffer[16] = {};
    std::size_t got = 0;
};

TEST_F(SerialPortTest, GapLongerThanTheIntervalEndsARead)
{
    // With a 20 ms interval and a 3000 ms total, the 300 ms silence before 'C' exceeds the
    // interval. The read therefore returns the two bytes long before the total expires.
    port.SetTimeouts({20, 0, 3000, 0, 0});
    slave.Inject({'A', 'B'});
    std::thread late([this] {
        std::this_thread::sleep_for(milliseconds(300));
        slave.Inject({'C'});
    });
    // A read ended by a timeout still succeeds, and got tells how many bytes came.
    EXPECT_TRUE(port.Read(buffer, 3, got));
    late.join();
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 'B');
}

TEST_F(SerialPortTest, TotalTimeoutEndsAReadWithWhatCame)
{
    // The total is 5 bytes × 10 ms + 50 ms = 100 ms. The 95 ms bound leaves slack for timer
    // rounding.
    port.SetTimeouts({0, 10, 50, 0, 0});
    slave.Inject({'A', 'B'});
    const auto start = steady_clock::now();
    EXPECT_TRUE(port.Read(buffer, 5, got));
    EXPECT_EQ(got, 2u);
    // Five bytes at 10 ms plus 50: the read waited for the rest.
    EXPECT_GE(steady_clock::now() - start, milliseconds(95));
}

TEST_F(SerialPortTest, ReadEndsAsSoonAsAllBytesCame)
{
    // The total here is 4 × 7 + 60000 = 60028 ms, so returning promptly shows the read stops once
    // all four bytes came.
    port.SetTimeouts({10, 7, 60000, 0, 0});
    slave.Inject({1, 2, 3, 4});
    EXPECT_TRUE(port.Read(buffer, 4, got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[3], 4);
}

// One system call takes what waits beyond the bytes asked for, up to the
// room given, and leaves the rest waiting.
TEST_F(SerialPortTest, ReadTakesWhatWaitsUpToItsCapacity)
{
    port.SetTimeouts({10, 7, 40, 0, 0});
    slave.Inject({1, 2, 3, 4, 5, 6});
    // The test waits until all six bytes are queued, so the read finds them together.
    AwaitBytes(6);
    // The call asks for 1 byte with room for 4, so it takes 4 of the 6 and leaves 2 waiting.
    EXPECT_TRUE(port.Read(buffer, 1, got, 4));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[3], 4);
    AwaitBytes(2);
}

TEST_F(SerialPortTest, ImmediateIntervalReturnsWhatWaits)
{
    // With the immediate interval, a read with nothing waiting returns at once with 0 bytes
    // instead of blocking.
    port.SetTimeouts({platform::SerialIntervalImmediate, 0, 0, 0, 0});
    EXPECT_TRUE(port.Read(buffer, 4, got));
    EXPECT_EQ(got, 0u);
    slave.Inject({7, 8});
    AwaitBytes(2);
    EXPECT_TRUE(port.Read(buffer, 4, got));
    EXPECT_EQ(got, 2u);
}

TEST_F(SerialPortTest, FrameReadEndsWhenAllCameOrTheLineFallsSilent)
{
    struct Case {
        const char* name;
        TSlaveScript script;
        std::size_t got;
        std::size_t left;  // bytes still waiting afterwards
    };
    const TBytes frame = {1, 2, 3, 4, 5, 6, 7, 8};
    const TBytes head(frame.begin(), frame.begin() + 4), tail(frame.begin() + 4, frame.end());
    // The long pause comes last, so nothing of one case reaches the next.
    const Case cases[] = {
        {"at once", {Send(frame)}, 8, 0},
        {"paced at the line's speed", {Paced(frame, 9600)}, 8, 0},
        {"more than due", {Send(Join({frame, {9}}))}, 8, 1},
        {"cut off", {Paced(head, 9600)}, 4, 0},
        {"gap within the silence", {Paced(head, 9600), Pause(60), Paced(tail, 9600)}, 8, 0},
        {"nothing", {}, 0, 0},
        {"gap beyond the silence", {Paced(head, 9600), Pause(900), Paced(tail, 9600)}, 4, 0},
    };
    const std::uint8_t request[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    for (const auto& c : cases) {
        // Anything left over from the previous case is discarded before the request goes out.
        port.PurgeInput();
        slave.Expect(c.script);
        std::size_t written = 0;
        ASSERT_TRUE(port.Write(request, sizeof request, written));
        // ReadFrame wants 8 bytes and ends after 300 ms of silence. The 60 ms gap falls within
        // that, so the frame completes. The 900 ms gap is beyond it, so only the 4-byte head comes
        // back. With no script, the call still succeeds with 0 bytes.
        EXPECT_TRUE(port.ReadFrame(buffer, frame.size(), milliseconds(300), got)) << c.name;
        EXPECT_EQ(got, c.got) << c.name;
        EXPECT_TRUE(std::equal(buffer, buffer + got, frame.begin())) << c.name;
        // The sentinel 99 makes a call that leaves waiting unset fail the check. In the "more than
        // due" case, the ninth byte is the 1 left waiting.
        std::size_t waiting = 99;
        EXPECT_TRUE(port.BytesWaiting(waiting));
        EXPECT_EQ(waiting, c.left) << c.name;
    }
}

TEST_F(SerialPortTest, FrameReadTakesWhatWaitsUpToItsCapacity)
{
    slave.Inject({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    AwaitBytes(10);
    // The call asks for 4 bytes with room for 9, so it takes 9 of the 10 and leaves 1.
    EXPECT_TRUE(port.ReadFrame(buffer, 4, milliseconds(300), got, 9));
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(buffer[8], 9);
    AwaitBytes(1);
}

TEST_F(SerialPortTest, PurgeDiscardsWhatWaits)
{
    slave.Inject({1, 2, 3});
    AwaitBytes(3);
    EXPECT_TRUE(port.PurgeInput());
    std::size_t waiting = 99;
    EXPECT_TRUE(port.BytesWaiting(waiting));
    EXPECT_EQ(waiting, 0u);
}

TEST_F(SerialPortTest, WriteReachesTheFarSideAndDrains)
{
    const std::uint8_t frame[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    std::size_t written = 0;
    EXPECT_TRUE(port.Write(frame, sizeof frame, written));
    EXPECT_EQ(written, sizeof frame);
    EXPECT_TRUE(port.Drain());
    // The slave records requests on its own thread, so the test polls until one appears.
    ASSERT_TRUE(WaitUntil([this] { return !slave.Requests().empty(); }, 5000, 5));
    ASSERT_EQ(slave.Requests().size(), 1u);
    EXPECT_EQ(slave.Requests()[0], TBytes(frame, frame + sizeof frame));
}

TEST_F(SerialPortTest, HungUpDeviceFailsEveryOperation)
{
    // Every operation after this sees the closed far side and must report Disconnected.
    slave.VanishNow();
    std::size_t n = 0;
    EXPECT_FALSE(port.Read(buffer, 1, got));
    EXPECT_EQ(port.LastError(), platform::SerialError::Disconnected);
    EXPECT_FALSE(port.ReadFrame(buffer, 1, milliseconds(500), got));
    EXPECT_EQ(port.LastError(), platform::SerialError::Disconnected);
    EXPECT_FALSE(port.Write(buffer, 1, n));
    EXPECT_EQ(port.LastError(), platform::SerialError::Disconnected);
    // Close still works after the failures and leaves the port closed.
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, DeviceIsHeldExclusivelyUntilClosed)
{
    platform::TSerialPort other;
    // The fixture's port still holds the device from SetUp, so a second open fails with InUse
    // until that port is closed.
    EXPECT_FALSE(other.Open(slave.PortPath()));
    EXPECT_EQ(other.LastError(), platform::SerialError::InUse);
    port.Close();
    EXPECT_TRUE(other.Open(slave.PortPath()));
}

// The line-settings step on a pseudo-terminal whose driver settings ask for
// RTS/CTS handshake: the field bus keeps it, the instrument links turn it
// off. A pseudo-terminal has no modem lines, so the RTS line itself is
// cleared where the device has one and not checked here.
TEST(SerialLineSettings, RtsHandshakeKeptOrTurnedOff)
{
    struct TCase {
        platform::RtsControl Rts;
        bool HandshakeAfter;
    };
    const TCase cases[] = {{platform::RtsControl::AsDriverSets, true},
                           {platform::RtsControl::HeldOff, false}};
    for (const TCase& c : cases) {
        int master = -1, device = -1;
        // No termios is passed, so the pair starts with the driver's defaults before the flags
        // below are added.
        ASSERT_EQ(openpty(&master, &device, nullptr, nullptr, nullptr), 0);
        termios driver{};
        ASSERT_EQ(tcgetattr(device, &driver), 0);
        // Parity and XON flow control are set as well as RTS/CTS. SetLine8N1 must clear those in
        // both cases, while CRTSCTS stays or goes with the Rts choice.
        driver.c_cflag |= CRTSCTS | PARENB;
        driver.c_iflag |= IXON;
        ASSERT_EQ(tcsetattr(device, TCSANOW, &driver), 0);

        platform::TSerialPort port;
        ASSERT_TRUE(port.Open(ttyname(device)));
        EXPECT_EQ(port.SetLine8N1(19200, c.Rts), platform::SerialLineResult::Applied);
        termios after{};
        ASSERT_EQ(tcgetattr(device, &after), 0);
        EXPECT_EQ((after.c_cflag & CRTSCTS) != 0, c.HandshakeAfter);
        // Among the size, parity and stop-bit flags only CS8 may remain: 8 data bits, no parity
        // and one stop bit.
        EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(after.c_iflag & (IXON | IXOFF));
        port.Close();
        close(device);
        close(master);
    }
}

TEST(SerialLineSettings, NotATerminalCannotBeSet)
{
    for (auto rts : {platform::RtsControl::AsDriverSets, platform::RtsControl::HeldOff}) {
        // A plain empty file opens but has no terminal settings, so both RTS choices fail with
        // ReadFailed and NotTerminal.
        TTempFolder folder("vireya_serial");
        const auto file = folder.Path() / "plain";
        WriteFileText(file, "");
        platform::TSerialPort port;
        ASSERT_TRUE(port.Open(file.string()));
        EXPECT_EQ(port.SetLine8N1(9600, rts), platform::SerialLineResult::ReadFailed);
        EXPECT_EQ(port.LastError(), platform::SerialError::NotTerminal);
    }
}

TEST(SerialPortErrors, ErrnoValuesMapToTheirKinds)
{
    using platform::SerialError;
    // EWOULDBLOCK maps to InUse just as EBUSY does, EIO and ENODEV both mean Disconnected, and an
    // unlisted value such as EINVAL falls to Other.
    const std::pair<int, SerialError> cases[] = {
        {0, SerialError::None},          {ENOENT, SerialError::NotFound},
        {EBUSY, SerialError::InUse},     {EWOULDBLOCK, SerialError::InUse},
        {EACCES, SerialError::AccessDenied}, {ENOTTY, SerialError::NotTerminal},
        {EIO, SerialError::Disconnected}, {ENODEV, SerialError::Disconnected},
        {EINVAL, SerialError::Other},
    };
    for (const auto& [err, kind] : cases)
        EXPECT_EQ(platform::SerialErrorFromErrno(err), kind) << err;
}

}  // namespace
