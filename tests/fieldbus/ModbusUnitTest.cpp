/*
 * Checks of the master that need no device on the line: the CRC over known frames, the four float
 * byte orders, the time-out file and its defaults, the mapping of port names to device paths, and
 * how Open and the transfer steps act when no port is open. Each test builds its own TModBUS.
 * Tests that read the time-out file first create a TTempHome, so TimeoutFilePath resolves under
 * that temporary home's Path().
 */
#include "BusTestSupport.h"
#include "EventCapture.h"
#include "fieldbus/Modbusio.h"
#include "fieldbus/PortTimeouts.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Wire = std::array<std::uint8_t, 4>;

TEST(ModbusCrc, CheckStringGivesTheStandardValue)
{
    TModBUS bus;
    const char* text = "123456789";
    // The nine ASCII digits are the usual CRC check input, and 0x4B37 is the CRC-16 check value
    // that Modbus uses for them.
    EXPECT_EQ(bus.GetCRC(reinterpret_cast<const std::uint8_t*>(text), 9), 0x4B37);
}

TEST(ModbusCrc, KnownFramesEndWithTheirCrcLowByteFirst)
{
    struct Case {
        std::vector<std::uint8_t> frame;
        std::uint8_t low, high;
    };
    const Case cases[] = {
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
        {{0x01, 0x03, 0x00, 0x35, 0x00, 0x02}, 0xD4, 0x05},
        {{0x01, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00}, 0xF7, 0xCF},
        {{0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x3F, 0x80, 0x00, 0x00}, 0xFF, 0xF5},
    };
    TModBUS bus;
    for (const auto& c : cases) {
        // GetCRC returns the byte sent first in its low half. For the first frame the result is
        // 0x0A84, which splits into 0x84 and then 0x0A, the two bytes that follow that frame on
        // the wire.
        const auto crc = bus.GetCRC(c.frame.data(), static_cast<int>(c.frame.size()));
        EXPECT_EQ(crc & 0xFF, c.low);
        EXPECT_EQ(crc >> 8, c.high);
    }
    // An empty input leaves the register at its start value, 0xFFFF, and raises no fault flag.
    EXPECT_EQ(bus.GetCRC(nullptr, 0), 0xFFFF);
    EXPECT_FALSE(bus.FaultFlag);
}

TEST(ModbusByteOrder, FourSwitchSettingsGiveTheTableOrders)
{
    // 0x40490FDB is pi: B3 = 40, B2 = 49, B1 = 0F, B0 = DB.
    const float pi = std::bit_cast<float>(0x40490FDBu);
    struct Case {
        bool bytes, words;
        Wire wire;
    };
    // With bytes true and words false the order is B3 B2 B1 B0. Words true swaps the two 16-bit
    // halves. Bytes false swaps the bytes inside each half. Both false reverses all four bytes.
    const Case cases[] = {
        {true, false, {0x40, 0x49, 0x0F, 0xDB}},
        {true, true, {0x0F, 0xDB, 0x40, 0x49}},
        {false, false, {0xDB, 0x0F, 0x49, 0x40}},
        {false, true, {0x49, 0x40, 0xDB, 0x0F}},
    };
    for (const auto& c : cases) {
        // Each order must round-trip. The check compares the bit pattern read back with
        // 0x40490FDB, not the float values.
        EXPECT_EQ(FloatToWire(pi, c.bytes, c.words), c.wire) << c.bytes << c.words;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(WireToFloat(c.wire.data(), c.bytes, c.words)),
                  0x40490FDBu);
    }
}

TEST(PortTimeouts, MissingFileGivesTheDefaults)
{
    TTempHome home;
    const auto t = ReadTimeoutFile(TimeoutFilePath("ttyUSB0"));
    EXPECT_EQ(t.ReadInterval, 10u);
    EXPECT_EQ(t.ReadMultiplier, 7u);
    EXPECT_EQ(t.ReadConstant, 40u);
    EXPECT_EQ(t.WriteMultiplier, 7u);
    EXPECT_EQ(t.WriteConstant, 30u);
}

TEST(PortTimeouts, FileNamedAfterTheBareNameOverridesGivenKeys)
{
    TTempHome home;
    EXPECT_EQ(TimeoutFilePath("ttyUSB0"), home.Path() / "ttyUSB0SET.INI");
    EXPECT_EQ(TimeoutFilePath("/dev/ttyUSB0"), home.Path() / "ttyUSB0SET.INI");
    // Spaces around '=' and CRLF line ends are accepted. Only the [timeouts] section counts, so
    // RMult=99 under [other] leaves the default 7. RInterval=-1 lands in an unsigned field as
    // 0xFFFFFFFF.
    home.WriteFile("ttyUSB0SET.INI", "[timeouts]\r\nRConst=250\r\nWMult = 3\r\nRInterval=-1\r\n"
                                     "[other]\r\nRMult=99\r\n");
    const auto t = ReadTimeoutFile(TimeoutFilePath("/dev/ttyUSB0"));
    EXPECT_EQ(t, (platform::SerialTimeouts{0xFFFFFFFFu, 7, 250, 3, 30}));
}

TEST(SerialNames, BareNameMeansDevFolder)
{
    // A name without a slash gets "/dev/" put in front, and a path is kept as given.
    // SerialBareName keeps only the last path part, so "/dev/pts/7" gives "7".
    EXPECT_EQ(platform::SerialDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath("/tmp/line1"), "/tmp/line1");
    EXPECT_EQ(platform::SerialBareName("/dev/pts/7"), "7");
    EXPECT_EQ(platform::SerialBareName("ttyS1"), "ttyS1");
}

// The master tells the refusal and never shows a box: the caller decides.
TEST(ModbusOpen, SpeedOutsideTheListIsToldAndTouchesNothing)
{
    // Drains events left by earlier tests, so each TakeEvents in the loop sees only the one
    // refusal.
    TakeEvents();
    // None of these speeds is in the accepted list: near misses, zero, a negative value, and
    // unlisted values below and between the listed ones.
    for (int speed : {9601, 0, -9600, 230400, 100}) {
        TRecordingDialogs dialogs;
        TModBUS bus;
        bus.PortName = "/nonexistent/port";
        EXPECT_FALSE(bus.Open(speed));
        EXPECT_TRUE(dialogs.Boxes().empty());
        EXPECT_EQ(TakeEvents(),
                  std::vector<std::string>{"Фатальная ошибка!: Попытка соединения с неправильной скоростью!"});
        // Trying the device would have left the open failure's text.
        EXPECT_EQ(bus.LastError, "");
        EXPECT_FALSE(bus.Connected);
        // BaudRate keeps its initial 9600, because the refusal comes before any setting is
        // changed.
        EXPECT_EQ(bus.BaudRate, 9600);
    }
}

TEST(ModbusOpen, MissingDeviceFailsWithTheOpenText)
{
    TModBUS bus;
    bus.PortName = "/nonexistent/port";
    EXPECT_FALSE(bus.Open(9600));
    EXPECT_EQ(bus.LastError,
              "Не могу открыть COM-порт.\n\rВозможно, он используется\n\rдругой программой.");
    // The port keeps its own failure cause, apart from the text in LastError.
    EXPECT_EQ(bus.Port.LastError(), platform::SerialError::NotFound);
    EXPECT_FALSE(bus.Connected);
}

TEST(ModbusClosed, StepsRefuseAndRegisterOperationsReport)
{
    TModBUS bus;
    std::array<std::uint8_t, 8> reply{};
    // Both transfer steps check the connection before anything else and set the same not-connected
    // text.
    EXPECT_FALSE(bus.SendComBlock(bus.TxBuffer.data(), 6));
    EXPECT_EQ(bus.LastError, "Поорт не подключен!");
    bus.LastError.clear();
    EXPECT_FALSE(bus.ReciveComBlock(reply, 512, false));
    EXPECT_EQ(bus.LastError, "Поорт не подключен!");

    std::int32_t value = -7;
    // ReadInt finishes with the bad-answer text and leaves its output at -7. WriteFloat, just
    // below, keeps the not-connected text.
    EXPECT_FALSE(bus.ReadInt(0, value));
    EXPECT_EQ(bus.LastError, "Неправильный ответ на запрос.");
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(bus.WriteFloat(8, 1.0f));
    EXPECT_EQ(bus.LastError, "Поорт не подключен!");
    // Close on a bus that was never opened still returns true.
    EXPECT_TRUE(bus.Close());
}

}  // namespace
