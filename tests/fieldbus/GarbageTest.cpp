// Whatever bytes arrive, reception stays inside its buffers: many random
// streams through a real pseudo-terminal (run it under AddressSanitizer).
#include "BusTestSupport.h"
#include "ScriptedSlave.h"
#include "WaitUntil.h"
#include "fieldbus/Modbusio.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Fills the 16 bytes after the capacity handed to ReciveComBlock, so any change to them shows a
// write past the span.
constexpr std::uint8_t Guard = 0xEE;
constexpr std::size_t GuardBytes = 16;

class GarbageStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short waits, so that a stream without its end costs milliseconds.
        home.WriteFile(platform::SerialBareName(slave.PortPath()) + "SET.INI",
                       "[timeouts]\nRInterval=2\nRMult=0\nRConst=3\n");
        bus.PortName = slave.PortPath();
        ASSERT_TRUE(bus.Open(115200)) << bus.LastError;
    }

    // Gives a value in 0..n-1; n must be positive.
    int Below(int n) { return static_cast<int>(Rng() % static_cast<unsigned>(n)); }

    TBytes Noise(int count)
    {
        TBytes bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(Rng()));
        return bytes;
    }

    // Random bytes around (most of the time) the expected address: the
    // address late or never, replies cut short or running on, now and then
    // a whole frame of `dataLength` bytes with its CRC.
    TBytes Stream(int dataLength)
    {
        const std::uint8_t address = static_cast<std::uint8_t>(bus.DevNum);
        // One stream in six is a whole frame with a valid CRC, set between two runs of 0 to 19
        // noise bytes.
        if (Below(6) == 0)
            return Join({Noise(Below(20)), WithCrc(Join({{address, bus.FuncCode}, Noise(dataLength)})),
                         Noise(Below(20))});
        const bool withAddress = Below(100) < 85;
        // 85 streams in 100 carry the address after 0 to 199 noise bytes; of the others, 30 in 100
        // get 130 to 229 noise bytes instead, so the address is then missing after a long run.
        const int garbage = withAddress || Below(100) < 70 ? Below(200) : 130 + Below(100);
        TBytes stream = Noise(garbage);
        if (withAddress)
            stream.push_back(address);
        if (Below(2))
            stream.push_back(bus.FuncCode);
        // One tail in four runs 450 to 649 bytes, far past any reply; otherwise it is 0 to 39
        // bytes.
        return Join({stream, Noise(Below(4) == 0 ? 450 + Below(200) : Below(40))});
    }

    void Deliver(const TBytes& stream)
    {
        // Stale input is purged first, and the wait lasts until every injected byte is waiting at
        // the port, so ReciveComBlock sees the whole stream and nothing left over from an earlier
        // one.
        bus.Port.PurgeInput();
        slave.Inject(stream);
        std::size_t waiting = 0;
        ASSERT_TRUE(WaitUntil(
            [&] { return bus.Port.BytesWaiting(waiting) && waiting >= stream.size(); }, 5000, 1));
    }

    void CheckReception()
    {
        const bool known = Below(2);
        const int length = known || Below(3) == 0 ? Below(600) : 512;
        // With a known length the frame's data size is length & 0xFF, the same n checked below;
        // for example, length 300 gives a frame of 44 data bytes.
        const TBytes stream = Stream(known ? length & 0xFF : Below(40));
        // Two capacities in three are under 40 bytes, so the reply span is often shorter than what
        // was received.
        const std::size_t capacity = static_cast<std::size_t>(Below(3) ? Below(40) : Below(600));
        std::vector<std::uint8_t> reply(capacity + GuardBytes, Guard);
        ASSERT_NO_FATAL_FAILURE(Deliver(stream));
        const bool ok = bus.ReciveComBlock(std::span(reply).first(capacity), length, known);
        SCOPED_TRACE("stream of " + std::to_string(stream.size()) + " bytes, length "
                     + std::to_string(length) + (known ? " known" : " unknown"));
        ASSERT_GE(bus.ReplyLength, 0);
        ASSERT_LE(bus.ReplyLength, 501);
        // A failed reception must leave ReplyLength at zero; a known-length success must hold
        // address, function, n data bytes and a CRC stored low byte first, for example n = 44
        // gives 48 bytes with the CRC over the first 46.
        if (!ok) {
            ASSERT_EQ(bus.ReplyLength, 0);
        } else if (known) {
            const int n = length & 0xFF;
            ASSERT_EQ(bus.ReplyLength, n + 4);
            ASSERT_EQ(ModbusCrc(bus.RxBuffer.data(), n + 2),
                      bus.RxBuffer[n + 2] + 256 * bus.RxBuffer[n + 3]);
        }
        // Only the first min(ReplyLength, capacity) bytes are compared with RxBuffer, and the
        // guard bytes past the capacity must be untouched.
        const auto copied = std::min<std::size_t>(bus.ReplyLength, capacity);
        ASSERT_TRUE(std::equal(reply.begin(), reply.begin() + copied, bus.RxBuffer.begin()));
        ASSERT_TRUE(std::all_of(reply.begin() + capacity, reply.end(),
                                [](std::uint8_t b) { return b == Guard; }));
    }

    std::mt19937 Rng{20240611};
    TTempHome home;
    TScriptedSlave slave;
    TModBUS bus;
};

TEST_F(GarbageStreams, ReceptionNeverLeavesItsBuffers)
{
    // Each pass draws an address, function 3 half of the time and otherwise any byte, and function
    // checking three passes in four; the loop stops at the first fatal failure instead of
    // repeating it up to 600 times.
    for (int i = 0; i < 600; ++i) {
        bus.DevNum = Below(256);
        bus.FuncCode = static_cast<std::uint8_t>(Below(2) ? 3 : Rng());
        bus.CheckFunction = Below(4) != 0;
        CheckReception();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(GarbageStreams, RegisterOperationsJudgeGarbageReplies)
{
    for (int i = 0; i < 40; ++i) {
        bus.DevNum = 1;
        bus.FuncCode = 3;
        // Odd passes read a float against 5-byte frames, even passes an int against 3-byte frames;
        // an accepted reply must be at least 7 or 5 bytes long, and an int read leaves v at -1 or
        // within 0..65535.
        slave.Expect(Answer(Stream(i % 2 ? 5 : 3)));
        float f = 0;
        std::int32_t v = -1;
        if (i % 2 ? bus.ReadFloat(1, f) : bus.ReadInt(1, v)) {
            EXPECT_GE(bus.ReplyLength, i % 2 ? 7 : 5);
        }
        EXPECT_TRUE(v == -1 || (v >= 0 && v <= 65535));
    }
}

}  // namespace
