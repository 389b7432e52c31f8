/*
 * Tests the serial link to a controller that speaks a text protocol: start text, two-digit hex
 * unit, command code, hex fields and a two-digit hex checksum, ended by a carriage return. Plain
 * tests check the defaults, the checksum and connecting to unusable ports. The VisionPeer fixture
 * gives an active link on the port of a scripted peer, which records each request and plays back
 * an answer. Those tests check the exact bytes sent, how replies are parsed, error counting and
 * locking between threads. Emulation tests switch on the emul flag, under which the array
 * operations work on in-memory string lists.
 */
#include "LinkPeer.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "components/Visionlink.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

// These status texts are compared exactly, so they must stay identical to the link's own messages.
const char* const ReceiveFailed = "Не удалось принять блок информации.";
const char* const SendFailed = "Не удалось послать блок информации.";
const char* const LockBusy = "Захват ресурса.";

TEST(VisionLink, DefaultsFrameTheFirstReadCommand)
{
    TVisionLink link;
    // The default query reads one word at address 0: '/', unit 01, RW, address 0000, count 01,
    // then checksum 2B, because '01RW000001' sums to 555 and 555 mod 256 = 43 = 0x2B.
    EXPECT_EQ(link.GetQueryString(), "/01RW0000012B");
    EXPECT_EQ(link.GetCRC(), "2B");
    EXPECT_EQ(link.GetPortName(), "COM1");
    EXPECT_EQ(link.GetSpeed(), 57600);
    EXPECT_EQ(link.GetSTX1(), "/A");
    EXPECT_FALSE(link.GetActive());
    EXPECT_FALSE(link.GetSended());
}

TEST(VisionLink, ChecksumIsTheByteSumInHex)
{
    // '01RW00100A' sums to 572, and 572 mod 256 = 60 = 0x3C.
    EXPECT_EQ(TVisionLink::CalcCRC("01RW00100A"), "3C");
    EXPECT_EQ(TVisionLink::CalcCRC(""), "00");
    // 0xFF + 0x01 wraps to 00; codes count as unsigned bytes.
    EXPECT_EQ(TVisionLink::CalcCRC("\xFF\x01"), "00");
}

TEST(VisionLink, UnitAndStartTextRebuildTheQuery)
{
    TVisionLink link;
    link.SetUnitID(26);
    // Unit 26 is written as hex 1A, and the checksum is recomputed over '1ARW000001'.
    EXPECT_EQ(link.GetQueryString(), "/1ARW0000013C");
    link.SetSTX("#");
    // A new start text waits for the next rebuild.
    EXPECT_EQ(link.GetQueryString(), "/1ARW0000013C");
    link.SetUnitID(1);
    // Setting the unit rebuilds the query and picks up the start text set earlier.
    EXPECT_EQ(link.GetQueryString(), "#01RW0000012B");
    link.SetCRC("00");
    // The checksum is derived from the query, so the value set by hand does not show.
    EXPECT_EQ(link.GetCRC(), "2B");
}

TEST(VisionLink, ConnectFailuresReleaseTheDevice)
{
    TTempFolder dir("vireya-vision-connect");
    const auto plainFile = dir.Path() / "not-a-tty";
    WriteFileText(plainFile, "x");
    struct Case {
        std::string Port;
        std::int32_t Speed;
        const char* Status;
    };
    // The speed is checked before the port state, since the same regular file gives the state
    // failure at 57600 but the speed failure at 57601. Each failure counts one error and leaves
    // the link inactive.
    const Case cases[] = {
        {(dir.Path() / "missing").string(), 57600,
         "Не могу открыть COM-порт.\n\rВозможно, он используется\n\rдругой программой."},
        {plainFile.string(), 57600, "Не могу узнать состояние порта."},
        {plainFile.string(), 57601, "Попытка соединения с неправильной скоростью!"},
    };
    for (const auto& c : cases) {
        TVisionLink link;
        link.SetPortName(c.Port);
        link.SetSpeed(c.Speed);
        link.SetActive(true);
        EXPECT_FALSE(link.GetActive());
        EXPECT_EQ(link.GetStatus(), c.Status);
        EXPECT_EQ(link.GetErrorCounter(), 1);
        // Nobody holds the device any more.
        platform::TSerialPort other;
        // A missing path cannot be opened by anyone, so only existing paths are checked for
        // release.
        if (std::filesystem::exists(c.Port)) {
            EXPECT_TRUE(other.Open(c.Port)) << c.Port;
        }
    }
}

using VisionPeer = TLinkOnPeer<TVisionLink>;

TEST_F(VisionPeer, ExchangeGivesTheDataPart)
{
    // '01RW0001' sums to 459 = 0x1CB, so CB is its checksum; the data part lies between '/A01RW'
    // and the checksum.
    peer.Expect(AnswerLine("/A01RW0001CB"));
    std::string data;
    EXPECT_TRUE(link.GetQueryRez(data)) << link.GetStatus();
    EXPECT_EQ(data, "0001");
    EXPECT_EQ(link.GetResultStr(), "/A01RW0001CB");
    EXPECT_EQ(link.GetStatus(), "Recive() OK");
    EXPECT_EQ(link.GetSendCounter(), 1);
    // The request went out once, with a single carriage return as its end.
    EXPECT_EQ(Received(peer), std::vector<std::string>{"/01RW0000012B\r"});
}

TEST_F(VisionPeer, BadAnswersSetStatusWithoutCountingErrors)
{
    struct Case {
        std::string Answer;
        const char* Status;
    };
    // Malformed answers only set a status; '/A01R' (5 characters) is too short while '/A01RW' (6)
    // reaches the checksum check, and an answer without the '/A' start fails before its checksum
    // is checked.
    const Case cases[] = {
        {"/A01RW0001", "CRC check error."},
        {"/a01rw0001cb", "CRC check error."},  // letters of the checksum compared as text
        {"/B01RW0001CB", "STX1 is missing in answer."},
        {"01RW0001CB", "STX1 is missing in answer."},
        {"/A01RW", "CRC check error."},
        {"/A01R", "Answer too short."},
        {"", "Answer too short."},
    };
    for (const auto& c : cases) {
        peer.Expect(AnswerLine(c.Answer));
        std::string data;
        EXPECT_FALSE(link.GetQueryRez(data)) << c.Answer;
        EXPECT_EQ(link.GetStatus(), c.Status) << c.Answer;
        EXPECT_EQ(link.GetErrorCounter(), 0) << c.Answer;
    }
}

TEST_F(VisionPeer, ReceptionFailuresCountAsErrors)
{
    struct Case {
        const char* Name;
        TSlaveScript Script;
        const char* Status;
    };
    // Silence and an answer without a carriage return both fail as not received; 901 or more bytes
    // with no end are cut off as too long, and unlike bad content these count as errors.
    const Case cases[] = {
        {"silence", {}, ReceiveFailed},
        {"no carriage return", Answer(Bytes("/A01RW0001CB")), ReceiveFailed},
        {"901 bytes of garbage", Answer(Repeat('G', 901)), "Неожиданно длинный ответ."},
        {"10,000 bytes without end", Answer(Repeat(0x7F, 10000)), "Неожиданно длинный ответ."},
    };
    std::int32_t errors = 0;
    for (const auto& c : cases) {
        peer.Expect(c.Script);
        std::string data = "old";
        EXPECT_FALSE(link.GetQueryRez(data)) << c.Name;
        // A failed receive clears both the output string and the stored result.
        EXPECT_EQ(data, "") << c.Name;
        EXPECT_EQ(link.GetStatus(), c.Status) << c.Name;
        EXPECT_EQ(link.GetErrorCounter(), ++errors) << c.Name;
        EXPECT_EQ(link.GetResultStr(), "") << c.Name;
        // The next request goes once the peer has ended its answer: a device
        // still sending meanwhile would be heard in the next exchange.
        ASSERT_TRUE(WaitUntil(
            [&] { return peer.Requests().size() == static_cast<std::size_t>(errors) && peer.Idle(); }, 5000));
    }
    peer.Expect(AnswerLine("/A01RW0001CB"));
    std::string data;
    EXPECT_TRUE(link.GetQueryRez(data)) << link.GetStatus();
}

TEST_F(VisionPeer, AnswerAfterTheSecondIsNotTaken)
{
    // The answer arrives only after a 1300 ms pause, too late for the link to take it.
    peer.Expect({Pause(1300), Send(Bytes("/A01RW0001CB\r"))});
    std::string data;
    EXPECT_FALSE(link.GetQueryRez(data));
    EXPECT_EQ(link.GetStatus(), ReceiveFailed);
}

TEST_F(VisionPeer, ArrayOperationsSendTheirCommands)
{
    struct Case {
        const char* Name;
        std::function<bool(TVisionLink&)> Call;
        std::string Command;
        std::string Answer;
    };
    // -1 goes out as the 16-bit FFFF and -2 as the 32-bit FFFFFFFE, both in two's complement.
    const std::int32_t words[] = {-1, 16};
    const std::int32_t longs[] = {-2, 16};
    // Each command is a code, a four-digit hex address and a two-digit count, then for writes the
    // values (one digit per bit, four hex digits per word, eight per long), then the checksum.
    // Long commands send RNL or SNL, while the answers echo RN or SN.
    const Case cases[] = {
        {"read bits", [](TVisionLink& l) { std::vector<bool> b; return l.GetBitArray(5, 3, b); },
         "/01RB0005031D\r", "/A01RB10187"},
        {"write bits", [](TVisionLink& l) { return l.SetBitArray(5, 3, {true, false, true}); },
         "/01SB000503101B0\r", "/A01SBF6"},
        {"read words", [](TVisionLink& l) { std::vector<std::int32_t> v; return l.GetIntArray(16, 2, v, false); },
         "/01RW0010022D\r", "/A01RW1234ABCDDE"},
        {"write words", [&](TVisionLink& l) { return l.SetIntArray(16, 2, words, false); },
         "/01SW001002FFFF001007\r", "/A01SW0B"},
        {"read longs", [](TVisionLink& l) { std::vector<std::int32_t> v; return l.GetIntArray(16, 2, v, true); },
         "/01RNL00100270\r", "/A01RN7FFFFFFF80000000AA"},
        {"write longs", [&](TVisionLink& l) { return l.SetIntArray(16, 2, longs, true); },
         "/01SNL001002FFFFFFFE0000001021\r", "/A01SN02"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) {
        peer.Expect(AnswerLine(c.Answer));
        EXPECT_TRUE(c.Call(link)) << c.Name << ": " << link.GetStatus();
        commands.push_back(c.Command);
    }
    // Each call sent exactly one request, in call order.
    EXPECT_EQ(Received(peer), commands);
}

TEST_F(VisionPeer, ReadValuesComeFromTheDataPart)
{
    std::vector<bool> bits;
    peer.Expect(AnswerLine("/A01RB10187"));
    ASSERT_TRUE(link.GetBitArray(5, 3, bits));
    // The bit data '101' maps digit by digit to true, false, true.
    EXPECT_EQ(bits, (std::vector<bool>{true, false, true}));

    std::vector<std::int32_t> values;
    peer.Expect(AnswerLine("/A01RW1234ABCDDE"));
    ASSERT_TRUE(link.GetIntArray(16, 2, values, false));
    // Each 16-bit value is four hex digits read unsigned, so ABCD gives 43981 and not a negative
    // number.
    EXPECT_EQ(values, (std::vector<std::int32_t>{0x1234, 0xABCD}));

    // Eight digits above 7FFFFFFF are negative 32-bit numbers.
    peer.Expect(AnswerLine("/A01RNFFFFFFFF00000010B2"));
    ASSERT_TRUE(link.GetIntArray(16, 2, values, true));
    EXPECT_EQ(values, (std::vector<std::int32_t>{-1, 16}));
    peer.Expect(AnswerLine("/A01RN7FFFFFFF80000000AA"));
    ASSERT_TRUE(link.GetIntArray(16, 2, values, true));
    EXPECT_EQ(values, (std::vector<std::int32_t>{0x7FFFFFFF, INT32_MIN}));
}

TEST_F(VisionPeer, ShortOrBadDataIsNoValue)
{
    std::vector<std::int32_t> values;
    // Two 16-bit values need eight characters.
    peer.Expect(AnswerLine("/A01RW1234ABC9A"));
    EXPECT_FALSE(link.GetIntArray(16, 2, values, false));
    std::vector<bool> bits;
    // The data '1' holds one bit where three were asked for.
    peer.Expect(AnswerLine("/A01RB1056"));
    EXPECT_FALSE(link.GetBitArray(5, 3, bits));

    // A non-hex digit fails the conversion, which sets a status but is not a counted error.
    peer.Expect(AnswerLine("/A01RW12G4ABCDF2"));
    EXPECT_FALSE(link.GetIntArray(16, 2, values, false));
    EXPECT_EQ(link.GetStatus(), "Int convert error.");
    EXPECT_EQ(link.GetErrorCounter(), 0);
}

TEST_F(VisionPeer, RefusedBlocksAndValuesSendNothing)
{
    const std::int32_t tooWide[] = {65536};
    const std::int32_t tooNegative[] = {-32769};
    std::vector<std::int32_t> many(12, 1);
    std::vector<std::int32_t> values;
    std::vector<bool> bits;
    struct Case {
        const char* Name;
        std::function<bool()> Call;
        const char* Status;
    };
    // Address 0x10000 or -1 and count 0 or 256 are refused, as are 16-bit values of 65536 or
    // -32769 and fewer values than the count; all are refused before anything is sent.
    const Case cases[] = {
        {"address above FFFF", [&] { return link.GetIntArray(0x10000, 1, values, false); },
         "Address or count out of range."},
        {"negative address", [&] { return link.GetBitArray(-1, 1, bits); }, "Address or count out of range."},
        {"count 0", [&] { return link.GetBitArray(0, 0, bits); }, "Address or count out of range."},
        {"count 256", [&] { return link.GetIntArray(0, 256, values, true); }, "Address or count out of range."},
        {"16-bit value 65536", [&] { return link.SetIntArray(0, 1, tooWide, false); }, "Value out of range."},
        {"16-bit value -32769", [&] { return link.SetIntArray(0, 1, tooNegative, false); }, "Value out of range."},
        {"fewer values than counted", [&] { return link.SetBitArray(0, 2, {true}); }, "Value out of range."},
        // "SNL" + 6 + 12 x 8 digits and the frame exceed the 99 characters of a line.
        {"line beyond the send buffer", [&] { return link.SetIntArray(0, 12, many, true); }, SendFailed},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.Call()) << c.Name;
        EXPECT_EQ(link.GetStatus(), c.Status) << c.Name;
    }
    // The refused calls sent nothing, so the send counter stayed at zero.
    EXPECT_EQ(link.GetSendCounter(), 0);
    // The same range checks run in emulation too, and leave the emul lists untouched.
    link.SetEmulFlag(true);
    EXPECT_FALSE(link.GetIntArray(0x10000, 1, values, false));
    EXPECT_FALSE(link.SetIntArray(0, 1, tooWide, false));
    EXPECT_TRUE(link.GetEmulIntArray().empty());
    EXPECT_TRUE(Received(peer).empty());
}

TEST_F(VisionPeer, LineSettingsAreRefusedWhileActive)
{
    // The fixture's link is active, so each of the three changes below is refused and counts one
    // error.
    link.SetSpeed(9600);
    EXPECT_EQ(link.GetSpeed(), 57600);
    EXPECT_EQ(link.GetStatus(), "Нельзя менять скорость обмена при активном подключении.");
    link.SetPortName("ttyS0");
    EXPECT_EQ(link.GetPortName(), peer.PortPath());
    EXPECT_EQ(link.GetStatus(), "Нельзя менять порт при активном подключении!");
    EXPECT_EQ(link.ConnectToPort(57600), 0);
    EXPECT_EQ(link.GetStatus(), "Не могу переключиться при активном соединении!");
    EXPECT_EQ(link.GetErrorCounter(), 3);
    // Equal values are no change and no error.
    link.SetSpeed(57600);
    link.SetPortName(peer.PortPath());
    EXPECT_EQ(link.GetErrorCounter(), 3);
}

TEST_F(VisionPeer, SendedAndRecivedDriveOneExchangeByHand)
{
    peer.Expect(AnswerLine("/A01RW0001CB"));
    // SetSended(true) sends the current query, and SetRecived(true) then reads the answer into the
    // result string.
    link.SetSended(true);
    EXPECT_TRUE(link.GetSended());
    EXPECT_EQ(link.GetStatus(), "Send() OK");
    link.SetRecived(true);
    EXPECT_TRUE(link.GetRecived());
    EXPECT_EQ(link.GetResultStr(), "/A01RW0001CB");
    // Changing the query clears the sent flag.
    link.SetQueryString("/01RW0001002B");
    EXPECT_FALSE(link.GetSended());
}

TEST_F(VisionPeer, AnotherThreadsExchangeHoldsTheLine)
{
    // The answer comes 600 ms late, so the first exchange still holds the line while the main
    // thread tries to send.
    peer.Expect({Pause(600), Send(Bytes("/A01RW0001CB\r"))});
    auto first = std::async(std::launch::async, [&] {
        std::string data;
        return link.GetQueryRez(data) && data == "0001";
    });
    ASSERT_TRUE(WaitUntil([&] { return peer.Requests().size() == 1; }, 5000));
    std::string data;
    EXPECT_FALSE(link.SendCommand(data));
    EXPECT_EQ(link.GetStatus(), LockBusy);
    // The other thread's refusal is not a failure of the first exchange.
    EXPECT_TRUE(first.get());
    // The one counted error is the main thread's lock refusal.
    EXPECT_EQ(link.GetErrorCounter(), 1);
    // The refused call sent no second request.
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(VisionPeer, ClosingWaitsForTheExchangeInProgress)
{
    peer.Expect({Pause(300), Send(Bytes("/A01RW0001CB\r"))});
    auto exchange = std::async(std::launch::async, [&] {
        std::string data;
        return link.GetQueryRez(data);
    });
    ASSERT_TRUE(WaitUntil([&] { return peer.Requests().size() == 1; }, 5000));
    // Closing lets the pending exchange finish, and that exchange still succeeds.
    link.SetActive(false);
    EXPECT_FALSE(link.GetActive());
    EXPECT_TRUE(exchange.get());
    // The port is free again.
    link.SetActive(true);
    EXPECT_TRUE(link.GetActive()) << link.GetStatus();
}

TEST_F(VisionPeer, DeviceVanishingMidExchangeEndsIt)
{
    // The peer sends part of an answer and then disappears.
    peer.Expect({Pause(100), Send(Bytes("/A01R")), Vanish()});
    std::string data;
    EXPECT_FALSE(link.GetQueryRez(data));
    EXPECT_EQ(link.GetStatus(), ReceiveFailed);
    // Nothing more can be sent to a device that is gone.
    EXPECT_FALSE(link.GetQueryRez(data));
    link.SetActive(false);
    EXPECT_FALSE(link.GetActive());
}

TEST_F(VisionPeer, ClosedLinkSendsAndReceivesNothing)
{
    link.SetActive(false);
    std::string data;
    const auto errors = link.GetErrorCounter();
    // A closed link neither sends nor receives, and adds to neither the send counter nor the error
    // counter.
    EXPECT_FALSE(link.SendCommand(data));
    EXPECT_EQ(link.ReciveString(), "");
    EXPECT_EQ(link.GetErrorCounter(), errors);
    EXPECT_EQ(link.GetSendCounter(), 0);
}

TEST(VisionEmulation, ListsServeTheArrayOperations)
{
    TVisionLink link;
    link.SetEmulFlag(true);
    // Writing bits 5 and 6 grows the bit list to seven entries, padded with '0'.
    ASSERT_TRUE(link.SetBitArray(5, 2, {true, true}));
    const auto& bits = *link.GetEmulBitArray();
    EXPECT_EQ(bits, (TVisionLink::TLines{"0", "0", "0", "0", "0", "1", "1"}));

    std::vector<bool> read;
    // Entries 4 to 6 exist; entries 7 and 8 lie past the end of the list and read as false.
    ASSERT_TRUE(link.GetBitArray(4, 5, read));
    EXPECT_EQ(read, (std::vector<bool>{false, true, true, false, false}));

    const std::int32_t longs[] = {-7, 2000000000};
    ASSERT_TRUE(link.SetIntArray(1, 2, longs, true));
    // Longs at address 1 pad index 0 with '0' and are stored as decimal text, not hex.
    EXPECT_EQ(link.GetEmulLongArray(), (TVisionLink::TLines{"0", "-7", "2000000000"}));
    std::vector<std::int32_t> values;
    ASSERT_TRUE(link.GetIntArray(0, 4, values, true));
    // Entry 3 lies past the three-line list and reads as 0.
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, -7, 2000000000, 0}));
    // The 16-bit list is another list.
    ASSERT_TRUE(link.GetIntArray(0, 2, values, false));
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 0}));
}

TEST(VisionEmulation, BitListIsSharedAndIntegerListsAreCopied)
{
    TVisionLink link;
    link.SetEmulFlag(true);
    TVisionLink::TLines mine{"1", "0"};
    // The bit list is taken by pointer, so writes land in the caller's list.
    link.SetEmulBitArray(&mine);
    ASSERT_TRUE(link.SetBitArray(1, 1, {true}));
    EXPECT_EQ(mine, (TVisionLink::TLines{"1", "1"}));

    TVisionLink::TLines ints{"5"};
    // The integer list is copied in, so later edits to ints do not reach the link.
    link.SetEmulIntArray(ints);
    ints[0] = "6";
    std::vector<std::int32_t> values;
    ASSERT_TRUE(link.GetIntArray(0, 1, values, false));
    EXPECT_EQ(values[0], 5);
}

TEST(VisionEmulation, LineThatIsNoNumberFailsTheRead)
{
    TVisionLink link;
    link.SetEmulFlag(true);
    // Lines are parsed as decimal numbers, and one line that is no number fails the whole read.
    link.SetEmulIntArray({"12", "twelve"});
    std::vector<std::int32_t> values;
    EXPECT_FALSE(link.GetIntArray(0, 2, values, false));
    EXPECT_EQ(link.GetStatus(), "Int convert error.");
    // Surrounding spaces and a minus sign are accepted.
    link.SetEmulIntArray({" 12 ", "-3"});
    EXPECT_TRUE(link.GetIntArray(0, 2, values, false));
    EXPECT_EQ(values, (std::vector<std::int32_t>{12, -3}));
}

}  // namespace
