/*
 * Tests of the Modbus master against a TScriptedSlave at a serial path. Each test queues what the
 * slave answers with Expect, runs one operation, and then checks the frames the slave received,
 * the value delivered, LastError and ReplyLength. The parameterised reception cases call Exchange
 * directly to pin down when reception ends: on silence, on a known length, on a frame rule, after
 * skipping bytes before the address, or with a particular failure text. Further tests cover the
 * Busy guard across threads, the frame size limit, devices vanishing during a read, reopening, the
 * list of speeds, exclusive opening of the device and the time-out file that Open applies.
 */
#include "BusTestSupport.h"
#include "EventCapture.h"
#include "ScriptedSlave.h"
#include "WaitUntil.h"
#include "fieldbus/Modbusio.h"

#include <bit>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

const TBytes IntReply = {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};
const TBytes FloatReply = {0x01, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0xF7, 0xCF};

const char* const NoReply = "Нет ответа от контроллера. Проверте аппаратуру.";
const char* const BadAnswer = "Неправильный ответ на запрос.";
const char* const CannotOpen =
    "Не могу открыть COM-порт.\n\rВозможно, он используется\n\rдругой программой.";

class ModbusSerial : public ::testing::Test {
protected:
    // Every test starts on a bus opened at 9600. ModbusHangUp replaces this SetUp so it can write
    // its time-out file before opening.
    void SetUp() override { OpenBus(); }

    void OpenBus(int speed = 9600)
    {
        bus.PortName = slave.PortPath();
        // A failed ASSERT here leaves only this helper. The failure is recorded, but the calling
        // test body carries on.
        ASSERT_TRUE(bus.Open(speed)) << bus.LastError;
    }

    // A read request at register 0, as ReadInt builds it.
    bool ExchangeRead(std::span<std::uint8_t> reply, int expected)
    {
        // Start register 0 and count 1, each high byte first. These are the same four bytes
        // ReadInt(0, …) puts between the function code and the CRC.
        const std::uint8_t payload[4] = {0x00, 0x00, 0x00, 0x01};
        bus.FuncCode = 3;
        // An expected value of 0 asks Exchange to end reception by the frame rules. A positive
        // value asks for a known-length reception, as the TReceptionCase cases show.
        return bus.Exchange(payload, 4, reply, expected);
    }

    TTempHome home;
    TRecordingDialogs dialogs;
    TScriptedSlave slave;
    TModBUS bus;
};

TEST_F(ModbusSerial, RequestsGoOutAsExactFrames)
{
    std::int32_t i = 0;
    float f = 0;
    // Answers are queued one per request. Nothing is queued for the third request, so WriteFloat
    // meets silence.
    slave.Expect(Answer(IntReply));
    EXPECT_TRUE(bus.ReadInt(0, i));
    slave.Expect(Answer(FloatReply));
    EXPECT_TRUE(bus.ReadFloat(53, f));
    // No reply at all: the write is not done.
    EXPECT_FALSE(bus.WriteFloat(8, 1.0f));
    EXPECT_EQ(bus.LastError, NoReply);
    // Every frame is address 1, the function code, the start register and count high byte first,
    // then the CRC low byte first. The write also carries the byte count 4 and 1.0f as 3F 80 00
    // 00.
    EXPECT_EQ(slave.Requests(),
              (std::vector<TBytes>{
                  {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A},
                  {0x01, 0x03, 0x00, 0x35, 0x00, 0x02, 0xD4, 0x05},
                  {0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x3F, 0x80, 0x00, 0x00, 0xFF, 0xF5},
              }));
}

TEST_F(ModbusSerial, RequestCarriesTheLowByteOfTheSlaveAddress)
{
    // Only the low byte 0xF3 of 0x1F3 goes out. No answer is queued, so the write fails, but its
    // request is still recorded.
    bus.DevNum = 0x1F3;
    EXPECT_FALSE(bus.WriteFloat(0x1234, 0.0f));
    ASSERT_EQ(slave.Requests().size(), 1u);
    EXPECT_EQ(slave.Requests()[0], WithCrc({0xF3, 0x10, 0x12, 0x34, 0x00, 0x02, 0x04, 0, 0, 0, 0}));
}

TEST_F(ModbusSerial, ReadIntGivesTheUnsignedRegister)
{
    struct Case {
        TBytes reply;
        std::int32_t value;
    };
    // The register is read as unsigned: 0xFFFF gives 65535 rather than -1, and 0x8000 gives 32768.
    const Case cases[] = {
        {IntReply, 4660},
        {WithCrc({0x01, 0x03, 0x02, 0xFF, 0xFF}), 65535},
        {WithCrc({0x01, 0x03, 0x02, 0x80, 0x00}), 32768},
    };
    for (const auto& c : cases) {
        slave.Expect(Answer(c.reply));
        std::int32_t value = -1;
        EXPECT_TRUE(bus.ReadInt(0, value)) << bus.LastError;
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(ModbusSerial, SendingPausesFortyMilliseconds)
{
    slave.Expect(Answer(IntReply));
    std::int32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(bus.ReadInt(0, value));
    // Only a lower bound is checked. The whole read, reply included, must take at least 40 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST_F(ModbusSerial, ReadFloatChecksTheCrcSilently)
{
    float value = 0;
    slave.Expect(Answer(FloatReply));
    EXPECT_TRUE(bus.ReadFloat(53, value));
    EXPECT_EQ(value, 1.0f);

    TBytes corrupted = FloatReply;
    // Index 8 is the CRC's high byte. The data would still decode to 1.0, but the CRC check fails.
    corrupted[8] ^= 0x01;
    slave.Expect(Answer(corrupted));
    value = 7.0f;
    EXPECT_FALSE(bus.ReadFloat(53, value));
    // The failed CRC sets no message and leaves value at the 7.0 it held before.
    EXPECT_EQ(bus.LastError, "");
    EXPECT_EQ(value, 7.0f);
}

// Noise on the line: a reply whose data or CRC bytes do not agree, or whose
// CRC never came, gives no value, for one register as for two.
TEST_F(ModbusSerial, RegisterReadsTakeOnlyRepliesWhoseCrcMatches)
{
    // The lambda takes the reply by value, so every case flips a bit in its own copy.
    auto flipped = [](TBytes reply, std::size_t at, std::uint8_t bit) {
        reply[at] ^= bit;
        return reply;
    };
    struct Case {
        const char* name;
        TBytes reply;
        bool isFloat;
    };
    // The last case has a valid CRC but a byte count of 2, so ReadFloat refuses it even though the
    // CRC matches.
    const Case cases[] = {
        {"int data bit, stale CRC", flipped(IntReply, 3, 0x40), false},
        {"int CRC byte", flipped(IntReply, 6, 0x01), false},
        {"int without its CRC", {0x01, 0x03, 0x02, 0x12, 0x34}, false},
        {"int with half a CRC", {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5}, false},
        {"float data bit, stale CRC", flipped(FloatReply, 4, 0x08), true},
        {"float byte count of an int", WithCrc({0x01, 0x03, 0x02, 0x3F, 0x80, 0x00, 0x00}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave.Expect(Answer(c.reply));
        std::int32_t word = -1;
        float number = 7.0f;
        EXPECT_FALSE(c.isFloat ? bus.ReadFloat(53, number) : bus.ReadInt(0, word));
        // Both outputs are checked in every case: the one that was read must also stay untouched.
        EXPECT_EQ(word, -1);
        EXPECT_EQ(number, 7.0f);
    }
}

// Each register read or write counts on the line it uses, a failure once
// more, and a damaged CRC or silence once more again.
TEST_F(ModbusSerial, ExchangesCountOnTheirLine)
{
    struct Case {
        const char* name;
        TSlaveScript script;
        std::uint64_t failed, crc, timeouts;
    };
    // Flips the low bit of the last CRC byte, so the data are intact but the check fails.
    TBytes damaged = IntReply;
    damaged[6] ^= 0x01;
    // Every case counts one exchange. Any failure adds one to Failed, a bad CRC also adds to
    // CrcFailures and silence also adds to Timeouts, while a cut-short reply adds only to Failed.
    const Case cases[] = {
        {"good reply", Answer(IntReply), 0, 0, 0},
        {"damaged CRC", Answer(damaged), 1, 1, 0},
        {"silence", {}, 1, 0, 1},
        {"reply cut short", Answer({0x01, 0x03, 0x02, 0x12}), 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLineCounters counters;
        // Counters is a raw pointer to an object local to the loop. It is reset after the loop so
        // the bus does not keep pointing at the last, destroyed, counters.
        bus.Counters = &counters;
        slave.Expect(c.script);
        std::int32_t word = 0;
        bus.ReadInt(0, word);
        EXPECT_EQ(counters.Exchanges.load(), 1u);
        EXPECT_EQ(counters.Failed.load(), c.failed);
        EXPECT_EQ(counters.CrcFailures.load(), c.crc);
        EXPECT_EQ(counters.Timeouts.load(), c.timeouts);
    }
    bus.Counters = nullptr;
}

// A write counts only when the device echoed it whole; an exception reply
// (4: the device failed to act), silence or a damaged echo is no write.
TEST_F(ModbusSerial, WriteIsDoneOnlyWhenTheDeviceEchoesIt)
{
    const TBytes echo = WithCrc({0x01, 0x10, 0x00, 0x08, 0x00, 0x02});
    struct Case {
        const char* name;
        TSlaveScript answer;
        bool done;
        const char* error;
    };
    // 0x90 is the write function 0x10 with its high bit set, followed by code 4. The last two
    // cases differ from the echo only in the final CRC byte or in the register number, 9 instead
    // of 8, whose CRC is valid.
    const Case cases[] = {
        {"echo", Answer(echo), true, ""},
        {"exception 4", Answer(WithCrc({0x01, 0x90, 0x04})), false, "Неожиданный ответ"},
        {"silence", {}, false, NoReply},
        {"echo with a bad CRC", Answer(Join({TBytes(echo.begin(), echo.end() - 1), {0x00}})), false, BadAnswer},
        {"echo of another register", Answer(WithCrc({0x01, 0x10, 0x00, 0x09, 0x00, 0x02})), false, BadAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave.Expect(c.answer);
        EXPECT_EQ(bus.WriteFloat(8, 1.0f), c.done);
        EXPECT_EQ(bus.LastError, c.error);
    }
}

TEST_F(ModbusSerial, ReadFloatHonoursTheByteOrderSwitches)
{
    // Pi is 40 49 0F DB; the slave sends it as words swapped.
    slave.Expect(Answer(WithCrc({0x01, 0x03, 0x04, 0x0F, 0xDB, 0x40, 0x49})));
    bus.InverseWords = true;
    float value = 0;
    EXPECT_TRUE(bus.ReadFloat(10, value));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0x40490FDBu);
}

TEST_F(ModbusSerial, ShortOrOverlongRepliesAreNoValue)
{
    struct Case {
        TBytes reply;
        std::int32_t replyLength;
        bool checkFunction;
    };
    // ReplyLength keeps what arrived of a cut-off reply, 3 or 4 bytes. It drops to 0 when the
    // 600-byte stream runs past the 500-byte cut-off.
    const Case cases[] = {
        // Cut off after the byte count: the value never came.
        {{0x01, 0x03, 0x02}, 3, true},
        {{0x01, 0x03, 0x02, 0x12}, 4, true},
        // A function without a length rule that streams on past the
        // 500-byte cut-off: discarded.
        {Join({{0x01, 0x42}, Repeat(0x42, 598)}), 0, false},
    };
    for (const auto& c : cases) {
        // With CheckFunction false, function 0x42 has no length rule, so reception would run on
        // until silence.
        bus.CheckFunction = c.checkFunction;
        slave.Expect(Answer(c.reply));
        std::int32_t value = -1;
        EXPECT_FALSE(bus.ReadInt(0, value));
        EXPECT_EQ(bus.LastError, BadAnswer);
        EXPECT_EQ(bus.ReplyLength, c.replyLength);
        EXPECT_EQ(value, -1);
    }
}

struct TReceptionCase {
    const char* Name;
    TSlaveScript Script;
    // For example, 5 takes the 9-byte float reply in full, and 21 takes a 25-byte reply.
    // KnownLengthModulo256 shows that 261 acts as 5.
    int Expected;  // > 0: known-length reception of that many bytes
    const char* Error;
    TBytes Reply;  // what a successful reception delivers
};

void PrintTo(const TReceptionCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ModbusReception : public ModbusSerial, public ::testing::WithParamInterface<TReceptionCase> {
};

TEST_P(ModbusReception, EndsAsTheRulesSay)
{
    const auto& c = GetParam();
    slave.Expect(c.Script);
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(ExchangeRead(reply, c.Expected));
    EXPECT_EQ(bus.LastError, c.Error);
    EXPECT_EQ(bus.ReplyLength, static_cast<std::int32_t>(c.Reply.size()));
    EXPECT_TRUE(std::equal(c.Reply.begin(), c.Reply.end(), reply.begin()));
    // Busy is cleared on every path, the failing ones included.
    EXPECT_FALSE(bus.Busy);
}

// Both replies come from slave 2. The first has no 0x01 in its header or data and is skipped
// whole, so the read ends with no reply. In the second, the 0x01 in its data ends the address
// search, and the bytes after it give the unexpected-reply text.
const TBytes OtherSlaveWithoutAddress = WithCrc({0x02, 0x03, 0x04, 0x41, 0x20, 0x00, 0x00});
const TBytes OtherSlaveWithAddressInside = WithCrc({0x02, 0x03, 0x02, 0x00, 0x01});

// With the default time-outs, up to 129 bytes before the address are skipped and the 130th fails.
// A reply starting after 200 ms still falls inside the reply window, but one starting after 700 ms
// does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusReception,
    ::testing::Values(
        TReceptionCase{"Silence", {}, 0, NoReply, {}},
        TReceptionCase{"ReplyAtOnce", Answer(FloatReply), 0, "", FloatReply},
        // Noise waiting right behind a whole reply is read along with it
        // and is no part of it.
        TReceptionCase{"ReplyAndNoiseAtOnce", Answer(Join({FloatReply, Repeat(0x55, 40)})), 0, "",
                       FloatReply},
        TReceptionCase{"KnownLengthAndNoiseAtOnce", Answer(Join({FloatReply, Repeat(0x55, 40)})), 5,
                       "", FloatReply},
        TReceptionCase{"ReplyByteByByte", LineAnswer(FloatReply, 9600, 15), 0, "", FloatReply},
        // A reply cut off mid-frame ends once the line stays silent.
        TReceptionCase{"ReplyCutOffEndsWhenTheLineFallsSilent",
                       {Pause(60), Trickle({0x01, 0x03, 0x04}, 0), Pause(100), Send({0x3F, 0x80})},
                       0, "", {0x01, 0x03, 0x04}},
        TReceptionCase{"LateReplyInsideTheWindow", {Pause(200), Send(FloatReply)}, 0, "",
                       FloatReply},
        TReceptionCase{"ReplyAfterTheWindow", {Pause(700), Send(FloatReply)}, 0, NoReply, {}},
        TReceptionCase{"SkipsBytesBeforeTheAddress",
                       Answer(Join({Repeat(0x55, 129), FloatReply})), 0, "", FloatReply},
        TReceptionCase{"FailsOnThe130thSkippedByte",
                       Answer(Join({Repeat(0x55, 130), FloatReply})), 0,
                       "Неправильный ответ контроллера. Проверте аппаратуру.", {}},
        TReceptionCase{"OtherSlaveReplyIsSkipped", Answer(OtherSlaveWithoutAddress), 0, NoReply,
                       {}},
        TReceptionCase{"AddressInsideOtherSlaveReplyEndsTheSearch",
                       Answer(OtherSlaveWithAddressInside), 0, "Неожиданный ответ", {}},
        TReceptionCase{"AddressThenSilence", Answer({0x01}), 0,
                       "Ответ передан не полностью. Проверте аппаратуру.", {}},
        TReceptionCase{"ExceptionReply", Answer(WithCrc({0x01, 0x83, 0x02})), 0,
                       "Неожиданный ответ", {}},
        TReceptionCase{"KnownLength", Answer(FloatReply), 5, "", FloatReply},
        TReceptionCase{"KnownLengthShort", Answer({0x01, 0x03, 0x04, 0x3F}), 5,
                       "Ответ не передан полностью (bCounter). Проверте аппаратуру.", {}},
        TReceptionCase{"KnownLengthBadCrc",
                       Answer({0x01, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0xF7, 0xCE}), 5,
                       "Ошибка контрольной суммы (bCounter). Проверте кабель.", {}},
        // Only the low 8 bits of a known length count: 261 is 5.
        TReceptionCase{"KnownLengthModulo256", Answer(FloatReply), 261, "", FloatReply}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(ModbusSerial, KnownLengthReplyLargerThanTheBufferIsCutToItsCapacity)
{
    // Byte count 0x14 is 20 data bytes, so the frame is 3 + 20 + 2 = 25 bytes.
    const TBytes reply = WithCrc(Join({{0x01, 0x03, 0x14}, Repeat(0x11, 20)}));
    slave.Expect(Answer(reply));
    // Exchange is given only the first 8 of the 16 bytes. The 0xEE guard bytes behind them must
    // stay untouched, while ReplyLength still counts all 25 bytes received.
    std::vector<std::uint8_t> guarded(16, 0xEE);
    EXPECT_TRUE(ExchangeRead(std::span(guarded).first(8), 21));
    EXPECT_EQ(bus.LastError, "");
    EXPECT_EQ(bus.ReplyLength, 25);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 8, guarded.begin()));
    EXPECT_EQ(TBytes(guarded.begin() + 8, guarded.end()), Repeat(0xEE, 8));
}

TEST_F(ModbusSerial, RefusedExchangeIsToldAndSetsNoMessage)
{
    TakeEvents();
    // Busy is set by hand. Each operation refuses before sending anything, leaves LastError as it
    // was, shows no box and logs one event.
    bus.Busy = true;
    bus.LastError = "earlier";
    std::int32_t value = 0;
    EXPECT_FALSE(bus.ReadInt(0, value));
    float f = 0;
    EXPECT_FALSE(bus.ReadFloat(0, f));
    EXPECT_FALSE(bus.WriteFloat(0, 1.0f));
    EXPECT_EQ(bus.LastError, "earlier");
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(TakeEvents(), std::vector<std::string>(3, "Ошибка: Выполнение предыдущей команды еще не завершено."));
    EXPECT_TRUE(slave.Requests().empty());
}

TEST_F(ModbusSerial, ExchangeFromAnotherThreadWhileOneRunsIsRefused)
{
    TakeEvents();
    // The first thread's read gets no answer, so it holds Busy through the whole reply window. The
    // main thread waits until Busy is seen and then tries its own exchange.
    std::thread first([this] {
        std::array<std::uint8_t, 32> reply{};
        ExchangeRead(reply, 0);
    });
    EXPECT_TRUE(WaitUntil([this] { return bus.Busy.load(); }, 5000, 1));
    std::array<std::uint8_t, 32> reply{};
    const std::uint8_t payload[4] = {0, 1, 0, 1};
    EXPECT_FALSE(bus.Exchange(payload, 4, reply, 0));
    first.join();
    // Only the refused second exchange logs an event. The first still runs to its end with the
    // no-reply text, and its single request is the only one the slave sees.
    EXPECT_EQ(TakeEvents().size(), 1u);
    EXPECT_EQ(bus.LastError, NoReply);
    EXPECT_EQ(slave.Requests().size(), 1u);
    EXPECT_FALSE(bus.Busy);
}

TEST_F(ModbusSerial, FrameLimitIsFiveHundredBytesBeforeTheCrc)
{
    // 501 bytes is refused on size alone. 500 bytes goes out with its two CRC bytes appended.
    EXPECT_FALSE(bus.SendComBlock(bus.TxBuffer.data(), 501));
    EXPECT_EQ(bus.LastError, "Попытка передать слишком большой блок информации!");
    bus.LastError.clear();
    const TBytes frame = Repeat(0x5A, 500);
    EXPECT_TRUE(bus.SendComBlock(frame.data(), 500));
    EXPECT_EQ(bus.LastError, "");
    ASSERT_TRUE(WaitUntil([this] { return !slave.Requests().empty(); }, 5000));
    ASSERT_EQ(slave.Requests().size(), 1u);
    EXPECT_EQ(slave.Requests()[0], WithCrc(frame));
}

TEST_F(ModbusSerial, OversizedPayloadIsRefusedWithoutTouchingMemoryBeyondTheBuffer)
{
    const TBytes payload = Repeat(0x11, 2000);
    std::array<std::uint8_t, 4> reply{};
    // Exchange returns true here, yet no request reaches the slave.
    EXPECT_TRUE(bus.Exchange(payload.data(), 2000, reply, 0));
    EXPECT_TRUE(slave.Requests().empty());
}

// Long read time-outs and a long inter-byte time-out, so that a hang-up
// lands while a read is waiting.
class ModbusHangUp : public ModbusSerial {
protected:
    void SetUp() override
    {
        // A long inter-byte time-out and a long read constant, so that Vanish lands while a read
        // is still waiting rather than after it has timed out.
        home.WriteFile(platform::SerialBareName(slave.PortPath()) + "SET.INI",
                       "[timeouts]\nRInterval=2000\nRConst=2000\n");
        OpenBus();
    }
};

TEST_F(ModbusHangUp, DeviceVanishingWhileTheFunctionByteIsAwaitedFailsTheRead)
{
    // Only the address arrives. The device goes away 200 ms later, while the function byte is
    // still awaited.
    slave.Expect({Pause(15), Send({0x01}), Pause(200), Vanish()});
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(ExchangeRead(reply, 0));
    EXPECT_EQ(bus.LastError, "Ответ не передан полностью. Проверте аппаратуру.");
}

TEST_F(ModbusHangUp, DeviceVanishingInsideTheReplyFailsTheData)
{
    // Address and function arrive, then the device goes away inside the reply. The data-stage text
    // is set and ReplyLength stays 0.
    slave.Expect({Pause(15), Send({0x01, 0x03}), Pause(200), Vanish()});
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(ExchangeRead(reply, 0));
    EXPECT_EQ(bus.LastError, "Ответ не передан полностью (bCounter). Проверте аппаратуру.");
    EXPECT_EQ(bus.ReplyLength, 0);
}

TEST_F(ModbusSerial, VanishedDeviceFailsEveryStepCleanly)
{
    // After Vanish the read fails with the bad-answer text, yet Connected stays true. Later, the
    // send fails with Disconnected, the exchange ends with the no-reply text, and only Close
    // clears Connected.
    slave.Expect({Pause(20), Vanish()});
    float value = 0;
    EXPECT_FALSE(bus.ReadFloat(53, value));
    EXPECT_EQ(bus.LastError, BadAnswer);
    EXPECT_TRUE(bus.Connected);

    EXPECT_FALSE(bus.SendComBlock(bus.TxBuffer.data(), 6));
    EXPECT_EQ(bus.LastError, "Не удалось послать блок информации.");
    EXPECT_EQ(bus.Port.LastError(), platform::SerialError::Disconnected);
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(ExchangeRead(reply, 0));
    EXPECT_EQ(bus.LastError, NoReply);
    EXPECT_TRUE(bus.Close());
    EXPECT_FALSE(bus.Connected);
}

TEST_F(ModbusSerial, CloseThenOpenAgainWorks)
{
    EXPECT_TRUE(bus.Close());
    EXPECT_FALSE(bus.Connected);
    // A second Close on a closed bus still returns true, and BaudRate keeps the last speed set.
    EXPECT_TRUE(bus.Close());
    EXPECT_EQ(bus.BaudRate, 9600);
    OpenBus(19200);
    EXPECT_EQ(bus.BaudRate, 19200);
    slave.Expect(Answer(IntReply));
    std::int32_t value = 0;
    EXPECT_TRUE(bus.ReadInt(0, value));
    EXPECT_EQ(value, 4660);
}

TEST_F(ModbusSerial, EveryListedSpeedIsSet)
{
    // Every listed speed opens, including non-standard ones such as 14400 and 256000. Each time
    // the port must be 8 data bits, no parity, one stop bit and no XON/XOFF flow control.
    for (int speed : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                      115200, 128000, 256000}) {
        bus.Close();
        EXPECT_TRUE(bus.Open(speed)) << speed << ": " << bus.LastError;
        EXPECT_EQ(bus.BaudRate, speed);
        termios tio{};
        ASSERT_EQ(tcgetattr(bus.Port.Handle(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    }
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(ModbusSerial, SpeedOutsideTheListLeavesThePortAlone)
{
    // After the refused speed nothing holds the device, so another object opens it at once.
    TModBUS other;
    other.PortName = slave.PortPath();
    bus.Close();
    TakeEvents();
    EXPECT_FALSE(other.Open(9601));
    EXPECT_EQ(TakeEvents().size(), 1u);
    EXPECT_EQ(other.LastError, "");
    // Nothing holds the device: it opens at once.
    EXPECT_TRUE(other.Open(9600)) << other.LastError;
}

TEST_F(ModbusSerial, SecondOpenFailsInThisProcessAndInAnother)
{
    TModBUS second;
    second.PortName = slave.PortPath();
    EXPECT_FALSE(second.Open(9600));
    EXPECT_EQ(second.LastError, CannotOpen);
    EXPECT_EQ(second.Port.LastError(), platform::SerialError::InUse);

    // The child opens the path with a bare TSerialPort and reports by exit code. _exit leaves the
    // child without running the test framework's teardown. The open fails while bus holds the
    // device and succeeds after Close.
    auto openInChild = [this] {
        pid_t pid = fork();
        if (pid == 0) {
            platform::TSerialPort port;
            _exit(port.Open(slave.PortPath()) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(openInChild());
    bus.Close();
    EXPECT_TRUE(openInChild());
    EXPECT_TRUE(second.Open(9600)) << second.LastError;
}

TEST_F(ModbusSerial, OpenAppliesTheTimeoutFile)
{
    // These are the same defaults ReadTimeoutFile gives when the file is missing.
    EXPECT_EQ(bus.Port.Timeouts(), (platform::SerialTimeouts{10, 7, 40, 7, 30}));
    bus.Close();
    home.WriteFile(platform::SerialBareName(slave.PortPath()) + "SET.INI",
                   "[timeouts]\nRInterval=25\nRMult=2\nRConst=90\nWMult=1\nWConst=60\n");
    OpenBus();
    EXPECT_EQ(bus.Port.Timeouts(), (platform::SerialTimeouts{25, 2, 90, 1, 60}));
}

TEST_F(ModbusSerial, ReadsWithoutAnyLimitGetOneSoASilentDeviceCannotHang)
{
    bus.Close();
    home.WriteFile(platform::SerialBareName(slave.PortPath()) + "SET.INI",
                   "[timeouts]\nRInterval=-1\nRMult=0\nRConst=0\n");
    OpenBus();
    // With every read limit switched off, Open puts the read constant back to 40, so a silent
    // device still ends in the no-reply text.
    EXPECT_EQ(bus.Port.Timeouts().ReadConstant, 40u);
    std::array<std::uint8_t, 32> reply{};
    EXPECT_TRUE(ExchangeRead(reply, 0));
    EXPECT_EQ(bus.LastError, NoReply);
}

TEST(ModbusOpenFailures, DeviceThatIsNoSerialLineCannotBeQueried)
{
    TTempHome home;
    // A regular file is no terminal, so querying its settings fails. A fresh TSerialPort then
    // opening the same path shows that the failed Open let go of it.
    home.WriteFile("plain", "not a terminal");
    TModBUS bus;
    bus.PortName = (home.Path() / "plain").string();
    EXPECT_FALSE(bus.Open(9600));
    EXPECT_EQ(bus.LastError, "Не могу узнать состояние порта.");
    EXPECT_FALSE(bus.Connected);
    // The failed open released the device.
    platform::TSerialPort port;
    EXPECT_TRUE(port.Open(bus.PortName));
}

TEST(ModbusOpenFailures, SettingsTheDriverRefusesCountAsNotApplied)
{
    TTempHome home;
    TScriptedSlave slave;
    // Two stop bits, locked, as a driver that cannot do one would keep them.
    // (Raw ioctls: the kernel's terminal structure is a prefix of the C
    // library's.)
    termios tio{};
    ASSERT_EQ(ioctl(slave.MasterFd(), TCGETS, &tio), 0);
    tio.c_cflag |= CSTOPB;
    ASSERT_EQ(ioctl(slave.MasterFd(), TCSETS, &tio), 0);
    termios locked{};
    // With CSTOPB locked, the one stop bit that Open asks for does not take. Open finds the
    // settings not applied and fails with the set-parameters text.
    locked.c_cflag = CSTOPB;
    if (ioctl(slave.MasterFd(), TIOCSLCKTRMIOS, &locked) != 0)
        GTEST_SKIP() << "locking terminal settings needs CAP_SYS_ADMIN";
    TModBUS bus;
    bus.PortName = slave.PortPath();
    EXPECT_FALSE(bus.Open(9600));
    EXPECT_EQ(bus.LastError, "Не могу установить параметры порта.");
    EXPECT_FALSE(bus.Connected);
}

}  // namespace
