// Replies at a real line's timing: bytes one character time apart, devices
// that start answering late in the pause after the request or only after the
// reply window, replies cut off mid-frame.
#include "BusTestSupport.h"
#include "ScriptedSlave.h"
#include "fieldbus/Modbusio.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {

const TBytes FloatReply = {0x01, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0xF7, 0xCF};  // 1.0
const TBytes IntReply = {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};               // 4660
const TBytes WriteReply = WithCrc({0x01, 0x10, 0x00, 0x08, 0x00, 0x02});
const TBytes ExceptionReply = WithCrc({0x01, 0x83, 0x02});
// A byte that follows a frame one character later, as noise on the line
// would: the frame's own end, not a silence, must end the reply before it.
const TBytes Noise = {0x55};

const char* const NoReply = "Нет ответа от контроллера. Проверте аппаратуру.";

TBytes Head(const TBytes& bytes, std::size_t count)
{
    return TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

TBytes Tail(const TBytes& bytes, std::size_t from)
{
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

class LineTiming : public ::testing::Test {
protected:
    // `timeouts`: lines of the port's time-out file, none for the defaults.
    void OpenAt(int baud, const std::string& timeouts = "")
    {
        if (!timeouts.empty())
            home.WriteFile(platform::SerialBareName(slave.PortPath()) + "SET.INI",
                           "[timeouts]\n" + timeouts + "\n");
        bus.PortName = slave.PortPath();
        ASSERT_TRUE(bus.Open(baud)) << bus.LastError;
    }

    TTempHome home;
    TRecordingDialogs dialogs;
    TScriptedSlave slave;
    TModBUS bus;
};

// Line speed and the device's turnaround in milliseconds.
class DeviceTiming : public LineTiming, public ::testing::WithParamInterface<std::tuple<int, int>> {
};

TEST_P(DeviceTiming, EveryOperationTakesItsWholeReply)
{
    const auto [baud, turnaround] = GetParam();
    OpenAt(baud);
    slave.Expect(LineAnswer(Join({FloatReply, Noise}), baud, turnaround));
    slave.Expect(LineAnswer(Join({IntReply, Noise}), baud, turnaround));
    slave.Expect(LineAnswer(Join({WriteReply, Noise}), baud, turnaround));

    float f = 0;
    EXPECT_TRUE(bus.ReadFloat(53, f)) << bus.LastError;
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(bus.ReplyLength, 9);
    std::int32_t i = 0;
    EXPECT_TRUE(bus.ReadInt(0, i)) << bus.LastError;
    EXPECT_EQ(i, 4660);
    EXPECT_EQ(bus.ReplyLength, 7);
    EXPECT_TRUE(bus.WriteFloat(8, 1.0f));
    EXPECT_EQ(bus.LastError, "");
    EXPECT_EQ(bus.ReplyLength, 8);
    EXPECT_TRUE(std::equal(WriteReply.begin(), WriteReply.end(), bus.RxBuffer.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DeviceTiming,
    ::testing::Combine(::testing::Values(2400, 9600, 57600), ::testing::Values(1, 20, 38)),
    [](const auto& test) {
        return std::to_string(std::get<0>(test.param)) + "baud_" + std::to_string(std::get<1>(test.param))
            + "ms";
    });

struct TLineCase {
    const char* Name;
    int Baud;
    const char* Timeouts;  // lines of the time-out file, "" for the defaults
    TSlaveScript Script;
    bool CheckFunction;
    const char* Error;
    TBytes Reply;  // what the reception delivers
};

void PrintTo(const TLineCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LineReception : public LineTiming, public ::testing::WithParamInterface<TLineCase> {
};

TEST_P(LineReception, EndsAsTheFrameOrTheLineSays)
{
    const auto& c = GetParam();
    OpenAt(c.Baud, c.Timeouts);
    bus.CheckFunction = c.CheckFunction;
    slave.Expect(c.Script);
    const std::uint8_t payload[4] = {0x00, 0x35, 0x00, 0x02};
    bus.FuncCode = 3;
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(bus.Exchange(payload, 4, reply, 0));
    EXPECT_EQ(bus.LastError, c.Error);
    EXPECT_EQ(bus.ReplyLength, static_cast<std::int32_t>(c.Reply.size()));
    EXPECT_TRUE(std::equal(c.Reply.begin(), c.Reply.end(), reply.begin()));
}

const TBytes OtherFunctionReply = WithCrc({0x01, 0x41, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60});

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReception,
    ::testing::Values(
        TLineCase{"CutOffMidFrameAt2400", 2400, "", LineAnswer(Head(FloatReply, 5), 2400, 20), true,
                  "", Head(FloatReply, 5)},
        TLineCase{"CutOffMidFrameAt57600", 57600, "", LineAnswer(Head(FloatReply, 7), 57600, 20), true,
                  "", Head(FloatReply, 7)},
        // The rest comes after a silence beyond the inter-byte time-out.
        TLineCase{"GapBeyondTheIntervalEndsTheReply", 9600, "",
                  {Pause(20), Paced(Head(FloatReply, 4), 9600), Pause(80),
                   Paced(Tail(FloatReply, 4), 9600)},
                  true, "", Head(FloatReply, 4)},
        TLineCase{"GapWithinTheIntervalKeepsTheReplyWhole", 9600, "RInterval=150",
                  {Pause(20), Paced(Head(FloatReply, 4), 9600), Pause(50),
                   Paced(Tail(FloatReply, 4), 9600)},
                  true, "", FloatReply},
        // 3.5 characters at 1200 baud are 29 ms: bytes 8 ms apart belong to
        // one reply whatever the file says.
        TLineCase{"SlowLineKeepsItsReplyWholeBelowThreeAndAHalfCharacters", 1200, "RInterval=2",
                  LineAnswer(FloatReply, 1200, 20), true, "", FloatReply},
        // The request asks for two registers: a reply of one, still on the
        // line when the pause ends, ends at its own length all the same.
        TLineCase{"ShorterReplyThanAskedEndsAtItsOwnLength", 9600, "",
                  LineAnswer(Join({IntReply, Noise}), 9600, 38), true, "", IntReply},
        TLineCase{"ExceptionReplyEndsAfterItsFiveBytes", 9600, "",
                  LineAnswer(Join({ExceptionReply, {0x01, 0x03}}), 9600, 20), false, "",
                  ExceptionReply},
        TLineCase{"WriteReplyEndsAfterItsEightBytes", 9600, "",
                  LineAnswer(Join({WriteReply, Noise}), 9600, 20), false, "", WriteReply},
        // No length rule for this function: the silence after it ends it.
        TLineCase{"OtherFunctionEndsWhenTheLineFallsSilent", 9600, "",
                  LineAnswer(OtherFunctionReply, 9600, 20), false, "", OtherFunctionReply},
        TLineCase{"DeviceAnsweringAfterTheWindow", 9600, "", LineAnswer(FloatReply, 9600, 600), true,
                  NoReply, {}}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
