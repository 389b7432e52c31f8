// Our master against libmodbus's RTU slave side (vireya-devsim) on a linked
// pseudo-terminal pair.
#include "BusTestSupport.h"
#include "DevsimLine.h"
#include "WaitUntil.h"
#include "fieldbus/Modbusio.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <thread>

namespace {

const float Pi = 3.14159265f;  // 40 49 0F DB

// A float32 takes two registers, so 10, 12, 14 and 16 hold pi in the four word orders, while 20 to
// 26 start at zero for the write tests.
const char* const LineMap = R"(# slave register kind value [order]
1 100 int16 4660
1 101 int16 65535
1 102 int16 -2
1 10 float32 3.14159265
1 12 float32 3.14159265 CDAB
1 14 float32 3.14159265 BADC
1 16 float32 3.14159265 DCBA
1 20 float32 0
1 22 float32 0 CDAB
1 24 float32 0 BADC
1 26 float32 0 DCBA
2 10 float32 -2.5   # a second device on the same line
3 53 float32 1.5
)";

// Pairs the register holding pi in one order with a zero register written in the same order, plus
// the master's InverseBytes and InverseWords settings for that order; ABCD, for example, needs
// InverseBytes alone.
struct TOrder {
    const char* Name;
    std::uint16_t ReadRegister, WriteRegister;
    bool InverseBytes, InverseWords;
};

// The simulator's order letters and the master's switches, side by side.
const TOrder Orders[] = {
    {"ABCD", 10, 20, true, false},
    {"CDAB", 12, 22, true, true},
    {"BADC", 14, 24, false, true},
    {"DCBA", 16, 26, false, false},
};

class Interop : public ::testing::Test {
protected:
    // The line member is constructed before SetUp runs, so its master port already exists when
    // Open is called.
    void SetUp() override
    {
        bus.PortName = line.MasterPort();
        ASSERT_TRUE(bus.Open(9600)) << bus.LastError;
    }

    void Switches(const TOrder& order)
    {
        bus.InverseBytes = order.InverseBytes;
        bus.InverseWords = order.InverseWords;
    }

    TTempHome home;
    TDevsimLine line{LineMap};
    TModBUS bus;
};

TEST_F(Interop, IntegersReadAsUnsignedRegisters)
{
    // The int16 -2 comes back as 65534, since ReadInt returns the raw register as an unsigned
    // value.
    const std::pair<std::uint16_t, std::int32_t> cases[] = {{100, 4660}, {101, 65535}, {102, 65534}};
    for (const auto& [reg, expected] : cases) {
        std::int32_t value = -1;
        EXPECT_TRUE(bus.ReadInt(reg, value)) << reg << ": " << bus.LastError;
        EXPECT_EQ(value, expected);
    }
}

TEST_F(Interop, FloatsReadInAllFourOrders)
{
    for (const auto& order : Orders) {
        Switches(order);
        float value = 0;
        EXPECT_TRUE(bus.ReadFloat(order.ReadRegister, value)) << order.Name << ": " << bus.LastError;
        EXPECT_EQ(value, Pi) << order.Name;
    }
}

TEST_F(Interop, WritesInAllFourOrdersAreReadBack)
{
    float written = 1.25f;
    for (const auto& order : Orders) {
        Switches(order);
        // Starting at 1.25, the doubling with a sign change writes -2.5, 5, -10 and 20, the values
        // the log must show for registers 20, 22, 24 and 26.
        written *= -2;
        EXPECT_TRUE(bus.WriteFloat(order.WriteRegister, written)) << order.Name;
        EXPECT_EQ(bus.LastError, "") << order.Name;
        float back = 0;
        EXPECT_TRUE(bus.ReadFloat(order.WriteRegister, back)) << order.Name;
        EXPECT_EQ(back, written) << order.Name;
    }
    // The simulator decodes each write with its own order.
    EXPECT_THAT(line.Writes(), ::testing::MatchesRegex(
                                   "[-0-9T:.]+ 1 20 -2.5\n[-0-9T:.]+ 1 22 5\n"
                                   "[-0-9T:.]+ 1 24 -10\n[-0-9T:.]+ 1 26 20\n"));
}

TEST_F(Interop, DevicesOnOneLineAreToldApartByAddress)
{
    float value = 0;
    bus.DevNum = 2;
    EXPECT_TRUE(bus.ReadFloat(10, value));
    EXPECT_EQ(value, -2.5f);
    bus.DevNum = 3;
    EXPECT_TRUE(bus.ReadFloat(53, value));
    EXPECT_EQ(value, 1.5f);
    // No device 4 is in the map, so the read gets no proper answer and fails.
    bus.DevNum = 4;
    EXPECT_FALSE(bus.ReadFloat(53, value));
    EXPECT_EQ(bus.LastError, "Неправильный ответ на запрос.");
}

TEST_F(Interop, UnmappedRegisterAnswersTheExceptionThatFailsTheReply)
{
    // Asks for one register at 0x0063, which is 99 and unmapped; the slave answers with the
    // exception function 0x83, so Exchange completes but reports the reply, and ReadInt fails.
    const std::uint8_t payload[4] = {0x00, 0x63, 0x00, 0x01};
    std::array<std::uint8_t, 32> reply{};
    bus.FuncCode = 3;
    EXPECT_TRUE(bus.Exchange(payload, 4, reply, 0));
    EXPECT_EQ(bus.LastError, "Неожиданный ответ");
    EXPECT_EQ(bus.RxBuffer[1], 0x83);
    std::int32_t value = 0;
    EXPECT_FALSE(bus.ReadInt(99, value));
}

TEST_F(Interop, LibmodbusMasterSeesTheSameRegisters)
{
    // Our master closes so that only the libmodbus context reads replies on the line.
    bus.Close();
    modbus_t* ctx = modbus_new_rtu(line.MasterPort().c_str(), 9600, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    modbus_set_slave(ctx, 1);
    std::uint16_t words[8] = {};
    EXPECT_EQ(modbus_read_registers(ctx, 10, 8, words), 8) << modbus_strerror(errno);
    // Pi's words 0x4049 0x0FDB in ABCD, swapped as words for CDAB, with bytes swapped inside each
    // word for BADC, and both for DCBA.
    const std::uint16_t expected[8] = {0x4049, 0x0FDB, 0x0FDB, 0x4049,
                                       0x4940, 0xDB0F, 0xDB0F, 0x4940};
    EXPECT_TRUE(std::equal(words, words + 8, expected));
    const std::uint16_t value[2] = {0x4120, 0x0000};  // 10.0 high word first
    EXPECT_EQ(modbus_write_registers(ctx, 20, 2, value), 2);
    modbus_close(ctx);
    modbus_free(ctx);

    // Reopened with its switches as left by SetUp, the master reads back the 10.0 that libmodbus
    // wrote.
    ASSERT_TRUE(bus.Open(9600));
    float back = 0;
    EXPECT_TRUE(bus.ReadFloat(20, back));
    EXPECT_EQ(back, 10.0f);
}

TEST_F(Interop, LineThatVanishesMidExchangeFailsAndOpensAgainWhenBack)
{
    // A slow device: its reply would come 300 ms into the exchange, so the
    // line goes while the master waits for it.
    TDevsimLine slow(LineMap, 9600, 300);
    bus.Close();
    bus.PortName = slow.MasterPort();
    ASSERT_TRUE(bus.Open(9600)) << bus.LastError;
    float value = 0;
    // Waiting for Busy makes the takedown fall inside the exchange, whose reply is due only after
    // 300 ms.
    std::thread cut([&] {
        WaitUntil([&] { return bus.Busy.load(); }, 5000, 1);
        slow.TakeDown();
    });
    EXPECT_FALSE(bus.ReadFloat(10, value));
    cut.join();
    EXPECT_EQ(bus.LastError, "Неправильный ответ на запрос.");
    // The exchange itself met the vanished line.
    EXPECT_EQ(bus.Port.LastError(), platform::SerialError::Disconnected);
    // The master does not reopen the port by itself, so reads keep failing until Close and Open
    // after BringBack, which restores the same master path.
    EXPECT_FALSE(bus.ReadFloat(10, value));

    slow.BringBack();
    EXPECT_TRUE(bus.Close());
    ASSERT_TRUE(bus.Open(9600)) << bus.LastError;
    EXPECT_TRUE(bus.ReadFloat(10, value)) << bus.LastError;
    EXPECT_EQ(value, Pi);
}

}  // namespace
