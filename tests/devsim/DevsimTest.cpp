/*
 * Tests the vireya-devsim Modbus RTU slave simulator, run as a child process. The cases cover
 * start-up checks of its map file and command line, how it stops, its answers to a libmodbus
 * master and to the project's TModBUS, the timing of its replies on the line, and whether the demo
 * maps serve every demo bus signal. TDevsimLine runs the simulator on a line whose master end the
 * tests open. RunDevsim runs it directly for the start-up cases.
 */
#include "BusTestSupport.h"
#include "DevsimLine.h"
#include "WaitUntil.h"
#include "fieldbus/Modbusio.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <regex>
#include <thread>

namespace {

using ::testing::HasSubstr;

TChildResult RunDevsim(const std::vector<std::string>& args)
{
    // The built simulator's path comes first, then the arguments; the run is bounded by a limit of
    // 10000.
    std::vector<std::string> argv{VIREYA_DEVSIM};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {}, 10000);
}

struct TBadMap {
    std::string Text;
    std::string Message;
};

TEST(DevsimStart, MalformedMapLineStopsItWithLineAndReason)
{
    // Each case pairs a map text with a part of the expected stderr; where the rest of the message
    // depends on the value, only its start is given.
    const TBadMap cases[] = {
        {"1 10 float32\n", "line 1: expected 'slave register kind value [order]'"},
        {"# fine\n\n1 10 int16 5 ABCD\n", "line 3: a byte order belongs to float32 values only"},
        {"0 10 int16 5\n", "line 1: slave must be 1 to 247, not '0'"},
        {"248 10 int16 5\n", "line 1: slave must be 1 to 247, not '248'"},
        {"1 65536 int16 5\n", "line 1: register must be 0 to 65535, not '65536'"},
        {"1 x int16 5\n", "line 1: register must be 0 to 65535, not 'x'"},
        {"1 10 int32 5\n", "line 1: kind must be int16 or float32, not 'int32'"},
        {"1 10 float32 five\n", "line 1: value must be a number or sine(mean,amplitude,period_s)"},
        {"1 10 float32 sine(1,2)\n", "line 1: value must be a number or sine("},
        {"1 10 float32 sine(1,2,0)\n", "line 1: the period of sine() must be above 0 seconds"},
        {"1 10 float32 1 ABDC\n", "line 1: order must be ABCD, CDAB, BADC or DCBA, not 'ABDC'"},
        {"1 10 int16 70000\n", "line 1: an int16 value must stay within -32768 to 65535"},
        {"1 10 int16 sine(60000, 10000, 5)\n", "line 1: an int16 value must stay within"},
        {"1 10 int16 nan\n", "line 1: an int16 value must stay within"},
        {"1 10 float32 sine(nan, 1, 5)\n", "line 1: value must be a number or sine("},
        {"1 65535 float32 1\n", "line 1: a float32 needs two registers; 65535 is the last one"},
        {"1 10 float32 1\n1 11 int16 2\n", "line 2: register 11 of slave 1 is already mapped on line 1"},
        {"# nothing\n", "no register mapped"},
    };
    TTempFolder dir("vireya-devsim-map");
    const auto map = (dir.Path() / "bad.map").string();
    for (const auto& c : cases) {
        WriteFileText(map, c.Text);
        // The port does not exist, so exit code 1 must come from the map check.
        // MissingPortFailsWithItsName shows that a valid map with this port fails on the port
        // instead.
        const auto result = RunDevsim({"--port", "/nonexistent/port", "--map", map});
        EXPECT_EQ(result.ExitCode, 1) << c.Text;
        EXPECT_THAT(result.Err, HasSubstr(c.Message)) << c.Text;
    }
}

TEST(DevsimStart, BadCommandLineShowsTheUsage)
{
    // Command-line faults exit with 2 and print the usage, unlike map faults, which exit with 1.
    const std::vector<std::string> cases[] = {
        {}, {"--port", "/dev/null"}, {"--map", "x.map"}, {"--port", "p", "--map", "m", "--bogus", "1"},
        {"--port", "p", "--map", "m", "--speed", "0"}, {"--port", "p", "--map"},
        {"--port", "p", "--map", "m", "--turnaround", "0"},
        {"--port", "p", "--map", "m", "--turnaround", "60001"},
        {"--port", "p", "--map", "m", "--turnaround", "20ms"},
        {"--port", "p", "--map", "m", "--flip-bit", "0"},
        {"--port", "p", "--map", "m", "--flip-bit", "1:"},
        {"--port", "p", "--map", "m", "--flip-bit", "1:65536"},
        {"--port", "p", "--map", "m", "--refuse-writes", "248"}};
    for (const auto& args : cases) {
        const auto result = RunDevsim(args);
        // Each case must exit with 2 and print the usage.
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_THAT(result.Err, HasSubstr("usage: vireya-devsim --port PATH --map FILE"));
    }
}

TEST(DevsimStart, MissingPortFailsWithItsName)
{
    TTempFolder dir("vireya-devsim-map");
    const auto map = (dir.Path() / "ok.map").string();
    WriteFileText(map, "1 1 int16 1\n");
    const auto result = RunDevsim({"--port", "/nonexistent/port", "--map", map});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_THAT(result.Err, HasSubstr("cannot open /nonexistent/port"));
}

TEST(DevsimStop, InterruptAndTerminateEndItCleanly)
{
    // Both signals must end the simulator with exit code 0 and its summary on stdout.
    for (int signal : {SIGINT, SIGTERM}) {
        TDevsimLine line("1 1 int16 1\n");
        const auto result = line.StopSimulator(signal);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_THAT(result.Out, HasSubstr("slaves 1, 1 values"));
    }
}

TEST(DevsimStop, LineThatGoesAwayEndsIt)
{
    TDevsimLine line("1 1 int16 1\n");
    // Taking the line away makes the simulator exit with 1, reporting that the line went away.
    const auto gone = line.TakeDown();
    EXPECT_FALSE(gone.TimedOut);
    EXPECT_EQ(gone.ExitCode, 1);
    EXPECT_THAT(gone.Err, HasSubstr("the line went away"));
    line.BringBack();
    EXPECT_EQ(line.StopSimulator(SIGTERM).ExitCode, 0);
}

// libmodbus as the master here: the simulator's answers seen by an
// independent reader.
class DevsimServe : public ::testing::Test {
protected:
    void Connect(TDevsimLine& line, int slave)
    {
        // 9600 baud, no parity, 8 data bits and 1 stop bit on the master end of the simulated
        // line.
        Ctx = modbus_new_rtu(line.MasterPort().c_str(), 9600, 'N', 8, 1);
        ASSERT_NE(Ctx, nullptr);
        ASSERT_EQ(modbus_connect(Ctx), 0) << modbus_strerror(errno);
        modbus_set_slave(Ctx, slave);
    }

    void TearDown() override
    {
        // Ctx is still null when Connect never ran or its first assertion failed.
        if (Ctx) {
            modbus_close(Ctx);
            modbus_free(Ctx);
        }
    }

    modbus_t* Ctx = nullptr;
};

TEST_F(DevsimServe, WrongRequestsGetTheirExceptions)
{
    TDevsimLine line("1 10 float32 1\n1 12 int16 7\n");
    Connect(line, 1);
    std::uint16_t words[4] = {};
    // Register 9 is not mapped, so reading 9–10 fails with an illegal data address.
    EXPECT_EQ(modbus_read_registers(Ctx, 9, 2, words), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // Register 12 is mapped but 13 is not; a range that reaches an unmapped register is refused as
    // a whole.
    EXPECT_EQ(modbus_read_registers(Ctx, 12, 2, words), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // A single-register write is refused as an illegal function even on a mapped register.
    EXPECT_EQ(modbus_write_register(Ctx, 12, 5), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    // Registers 10–11 hold the float, and index 2 holds the int16 value 7.
    EXPECT_EQ(modbus_read_registers(Ctx, 10, 3, words), 3);
    EXPECT_EQ(words[2], 7);
}

TEST_F(DevsimServe, SineValuesMoveWithinTheirRange)
{
    // The float swings between 5 and 15 and the int16 between 50 and 150, each with a 2-second
    // period.
    TDevsimLine line("1 0 float32 sine(10, 5, 2)\n1 2 int16 sine(100, 50, 2)\n");
    Connect(line, 1);
    std::vector<float> floats;
    std::vector<int> ints;
    // Six reads 300 ms apart span most of a period, so the float readings cannot all be equal.
    for (int i = 0; i < 6; ++i) {
        std::uint16_t words[3] = {};
        ASSERT_EQ(modbus_read_registers(Ctx, 0, 3, words), 3);
        // The high word comes first: words[0] shifted up 16 bits, OR words[1].
        floats.push_back(std::bit_cast<float>(std::uint32_t(words[0]) << 16 | words[1]));
        ints.push_back(words[2]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (float f : floats)
        EXPECT_TRUE(f >= 5 && f <= 15) << f;
    for (int v : ints)
        EXPECT_TRUE(v >= 50 && v <= 150) << v;
    EXPECT_NE(*std::min_element(floats.begin(), floats.end()),
              *std::max_element(floats.begin(), floats.end()));
}

TEST_F(DevsimServe, WritesAreKeptAndLoggedOneLineEach)
{
    TDevsimLine line("1 20 float32 sine(5, 1, 10) CDAB\n1 22 int16 3\n");
    Connect(line, 1);
    const std::uint16_t value[3] = {0x0000, 0x4120, 0xFFFF};  // 10.0 as CDAB, then 65535
    // One request covers the float at 20–21 and the int16 at 22.
    ASSERT_EQ(modbus_write_registers(Ctx, 20, 3, value), 3);
    // Half a float: the other register keeps what it held (10.0's low word is 0).
    const std::uint16_t high = 0x4140;
    // Only register 21 changes; with the low word 0 the float becomes 12.0, and that is logged.
    ASSERT_EQ(modbus_write_registers(Ctx, 21, 1, &high), 1);
    std::uint16_t words[3] = {};
    ASSERT_EQ(modbus_read_registers(Ctx, 20, 3, words), 3);
    EXPECT_EQ(words[1], 0x4140);
    EXPECT_EQ(words[2], 0xFFFF);
    // Timestamps are replaced with "T ", so the log compares the same at any time.
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    EXPECT_EQ(std::regex_replace(line.Writes(), stamp, "T "), "T 1 20 10\nT 1 22 65535\nT 1 20 12\n");
}

// Devices that misbehave on purpose: a register holding NaN, read replies
// with a flipped bit under a stale CRC, writes refused with exception 4.
TEST_F(DevsimServe, MisbehavingDevicesAnswerAsTheirSwitchesSay)
{
    // The last argument adds the switches: --flip-bit 1:0 corrupts slave 1's replies that include
    // register 0, and --refuse-writes 2 refuses writes to slave 2.
    TDevsimLine line("1 0 int16 500\n1 1 float32 nan\n1 3 float32 -inf\n2 0 float32 1.5\n", 9600, std::nullopt,
                     {"--flip-bit", "1:0", "--refuse-writes", "2"});
    Connect(line, 1);
    std::uint16_t words[4] = {};
    EXPECT_EQ(modbus_read_registers(Ctx, 0, 1, words), -1);
    EXPECT_EQ(errno, EMBBADCRC);
    // A read that starts after register 0 gets a clean reply.
    ASSERT_EQ(modbus_read_registers(Ctx, 1, 4, words), 4);
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(std::uint32_t(words[0]) << 16 | words[1])));
    EXPECT_EQ(std::bit_cast<float>(std::uint32_t(words[2]) << 16 | words[3]), -HUGE_VALF);
    const std::uint16_t one[2] = {0x3F80, 0};
    // Slave 1 still accepts writes; the refusal applies to slave 2 alone.
    EXPECT_EQ(modbus_write_registers(Ctx, 1, 2, one), 2);
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    ASSERT_TRUE(WaitUntil([&] { return std::regex_replace(line.Writes(), stamp, "T ") == "T 1 1 1\n"; }, 5000));

    modbus_set_slave(Ctx, 2);
    ASSERT_EQ(modbus_read_registers(Ctx, 0, 2, words), 2);
    // The high word of 1.5f; it is unchanged after the refused write.
    EXPECT_EQ(words[0], 0x3FC0);
    EXPECT_EQ(modbus_write_registers(Ctx, 0, 2, one), -1);
    // Exception 4, which libmodbus reports as a slave device failure.
    EXPECT_EQ(errno, EMBXSFAIL);
    ASSERT_EQ(modbus_read_registers(Ctx, 0, 2, words), 2);
    EXPECT_EQ(words[0], 0x3FC0);
    EXPECT_EQ(std::regex_replace(line.Writes(), stamp, "T "), "T 1 1 1\n") << "a refused write is not logged";

    // The same line without the switches: the devices behave again.
    line.RestartSimulator({});
    // The restarted simulator uses the same map, and its write log keeps the earlier line.
    modbus_set_slave(Ctx, 1);
    ASSERT_EQ(modbus_read_registers(Ctx, 0, 1, words), 1);
    EXPECT_EQ(words[0], 500);
    modbus_set_slave(Ctx, 2);
    EXPECT_EQ(modbus_write_registers(Ctx, 0, 2, one), 2);
    // The simulator logs a write once its reply is on the line.
    EXPECT_TRUE(WaitUntil([&] { return std::regex_replace(line.Writes(), stamp, "T ") == "T 1 1 1\nT 2 0 1\n"; },
                          5000))
        << line.Writes();
}

TEST_F(DevsimServe, RequestWithABadCrcIsIgnored)
{
    TDevsimLine line("1 0 int16 1234\n");
    TTempHome home;
    TModBUS bus;
    bus.PortName = line.MasterPort();
    ASSERT_TRUE(bus.Open(9600));
    std::uint8_t frame[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0B};
    std::size_t written = 0;
    // Sent raw through the port, so the simulator receives the frame exactly as written.
    ASSERT_TRUE(bus.Port.Write(frame, 8, written));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::size_t waiting = 99;
    EXPECT_TRUE(bus.Port.BytesWaiting(waiting));
    // After 100 ms no byte has come back: the bad request got no reply.
    EXPECT_EQ(waiting, 0u);
    std::int32_t value = 0;
    // The simulator still answers a correct request that follows.
    EXPECT_TRUE(bus.ReadInt(0, value));
    EXPECT_EQ(value, 1234);
}

// Read 40 registers at 2400 baud from a device with a 150 ms turnaround: an
// 85-byte reply that takes 350 ms on the line.
TEST(DevsimTiming, ReplyStartsAfterTheTurnaroundAndKeepsTheLinesPace)
{
    using namespace std::chrono;
    std::string map;
    // Slave 7 holds registers 0–39 with values 1000–1039.
    for (int reg = 0; reg < 40; ++reg)
        map += "7 " + std::to_string(reg) + " int16 " + std::to_string(1000 + reg) + "\n";
    TDevsimLine line(map, 2400, 150);
    platform::TSerialPort port;
    ASSERT_TRUE(port.Open(line.MasterPort()));
    ASSERT_EQ(port.SetLine8N1(2400), platform::SerialLineResult::Applied);
    port.SetTimeouts({0, 0, 5000, 0, 0});
    std::vector<std::uint8_t> request = {7, 3, 0, 0, 0, 40};
    const std::uint16_t crc = ModbusCrc(request.data(), request.size());
    // The CRC goes on the line low byte first, as Modbus RTU sends it.
    request.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    request.push_back(static_cast<std::uint8_t>(crc >> 8));

    const auto sent = steady_clock::now();
    std::size_t written = 0, got = 0, rest = 0;
    ASSERT_TRUE(port.Write(request.data(), request.size(), written));
    // 1 address byte + 1 function byte + 1 byte count + 80 data bytes + 2 CRC bytes = 85.
    std::uint8_t reply[85] = {};
    // The first byte is read on its own, so the time at which the reply starts can be measured.
    ASSERT_TRUE(port.Read(reply, 1, got));
    const auto first = steady_clock::now();
    ASSERT_TRUE(port.Read(reply + 1, sizeof reply - 1, rest));
    const auto last = steady_clock::now();

    ASSERT_EQ(got + rest, sizeof reply);
    // The CRC covers the first 83 bytes and is stored low byte first.
    EXPECT_EQ(ModbusCrc(reply, 83), reply[83] | reply[84] << 8);
    EXPECT_EQ(reply[2], 80);
    EXPECT_EQ(reply[3] << 8 | reply[4], 1000);
    EXPECT_EQ(reply[81] << 8 | reply[82], 1039);
    // Lower bounds only: a loaded machine makes everything later, never sooner.
    EXPECT_GE(first - sent, milliseconds(150));
    // After the turnaround, the other 84 bytes must each take at least one character time at 2400
    // baud.
    EXPECT_GE(last - sent, milliseconds(150) + platform::CharacterTime(2400) * 84);
}

struct TDemoSignal {
    std::string Bus, Name;
    // Kind 0 is read as an integer; any other kind is read as a float.
    int DevNum, Addr, Kind;
    bool InverseBytes, InverseWords;
};

// The bus signals of the demo plant, from its SQL file.
std::vector<TDemoSignal> DemoSignals()
{
    std::ifstream in(std::string(VIREYA_SOURCE_DIR) + "/sql/demo.sql");
    const std::regex row(
        R"(\('(\w+)',\s*'(\w+)',\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*'\w+'\))");
    std::vector<TDemoSignal> signals;
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        // Rows of the CALC bus are skipped, since they are not on a device line.
        if (std::regex_search(text, m, row) && m[1] != "CALC")
            signals.push_back({m[1], m[2], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                               m[6] == "1", m[7] == "1"});
    }
    return signals;
}

TEST(DevsimDemo, MapsServeEverySignalOfTheDemoPlant)
{
    const auto signals = DemoSignals();
    ASSERT_FALSE(signals.empty());
    const std::string dir = std::string(VIREYA_SOURCE_DIR) + "/tools/devsim/";
    // demo-line1.map and demo-line2.map each serve one line.
    TDevsimLine line1(ReadFileText(dir + "demo-line1.map")), line2(ReadFileText(dir + "demo-line2.map"));
    TTempHome home;
    TModBUS bus1, bus2;
    bus1.PortName = line1.MasterPort();
    bus2.PortName = line2.MasterPort();
    ASSERT_TRUE(bus1.Open(9600));
    ASSERT_TRUE(bus2.Open(9600));
    for (const auto& s : signals) {
        TModBUS& bus = s.Bus == "TRM202" ? bus2 : bus1;
        bus.DevNum = s.DevNum;
        bus.InverseBytes = s.InverseBytes;
        bus.InverseWords = s.InverseWords;
        const auto reg = static_cast<std::uint16_t>(s.Addr);
        float f = 0;
        std::int32_t i = 0;
        // Names beginning with "_" are written and read back; the others are only read, and a
        // float must be finite and above 0.
        if (s.Name.starts_with("_")) {
            EXPECT_TRUE(bus.WriteFloat(reg, 1.65f));
            EXPECT_EQ(bus.LastError, "") << s.Name;
            EXPECT_TRUE(bus.ReadFloat(reg, f)) << s.Name;
            EXPECT_EQ(f, 1.65f) << s.Name;
        } else if (s.Kind == 0) {
            EXPECT_TRUE(bus.ReadInt(reg, i)) << s.Name << ": " << bus.LastError;
        } else {
            EXPECT_TRUE(bus.ReadFloat(reg, f)) << s.Name << ": " << bus.LastError;
            EXPECT_TRUE(std::isfinite(f) && f > 0) << s.Name << " " << f;
        }
    }
}

}  // namespace
