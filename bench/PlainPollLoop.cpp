/*
 * Runs one polling thread per line over a libmodbus connection until a shared deadline, then sums
 * the figures. Each thread times only its own CPU time and counts its failed reads into a result
 * slot of its own. The connections are opened before any thread starts and closed only after every
 * thread has joined.
 */
#include "PlainPollLoop.h"

#include "LibmodbusMaster.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto PauseAfterRequest = 40ms;
constexpr auto PauseAfterRead = 50ms;
constexpr auto Period = 980ms;
constexpr auto ShortestWait = 50ms;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One exchange as the service makes it: the receive queue discarded, the
// request sent, a pause of 40 ms, then the reply, decoded.
bool ReadFloat(modbus_t* ctx, int reg, float& value)
{
    // Slave 1, function 3, register high and low byte, then a count of two registers.
    const std::uint8_t request[] = {1, 0x03, static_cast<std::uint8_t>(reg >> 8),
                                    static_cast<std::uint8_t>(reg & 0xFF), 0, 2};
    modbus_flush(ctx);
    if (modbus_send_raw_request(ctx, request, sizeof request) < 0)
        return false;
    std::this_thread::sleep_for(PauseAfterRequest);
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    // Byte 2 of the reply is its data byte count; only 4 (two registers) is accepted, so short or
    // exception replies count as failures.
    if (modbus_receive_confirmation(ctx, reply) <= 0 || reply[2] != 4)
        return false;
    const std::uint16_t words[] = {static_cast<std::uint16_t>(reply[3] << 8 | reply[4]),
                                   static_cast<std::uint16_t>(reply[5] << 8 | reply[6])};
    value = modbus_get_float_abcd(words);
    return true;
}

void PollLine(modbus_t* ctx, const TPollLine& line, Clock::time_point end, TPollResult& result)
{
    // At the bus threads' priority.
    platform::RaiseThreadPriority(platform::ThreadPriority::Highest);
    // The thread CPU clock counts only this thread, so both readings must be taken on it.
    const double cpu0 = ThreadCpuSeconds();
    while (Clock::now() < end) {
        const auto start = Clock::now();
        for (int k = 0; k < line.Count; ++k) {
            float value = 0;
            if (!ReadFloat(ctx, line.FirstRegister + 2 * k, value))
                ++result.FailedReads;
            std::this_thread::sleep_for(PauseAfterRead);
        }
        // Ten reads take at least 900 ms of pauses, so the wait tops a pass up to 980 ms from its
        // start; an overrun pass still waits at least 50 ms.
        std::this_thread::sleep_for(std::max<Clock::duration>(ShortestWait, start + Period - Clock::now()));
    }
    result.CpuSeconds = ThreadCpuSeconds() - cpu0;
}

}  // namespace

TPollResult RunPlainPollLoops(const std::vector<TPollLine>& lines, int seconds)
{
    std::vector<modbus_t*> masters;
    for (const auto& line : lines)
        masters.push_back(LibmodbusMaster(line.Port, line.Speed));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Sized before any thread starts, so each thread's reference stays valid; thread i alone
    // writes slot i.
    std::vector<TPollResult> results(lines.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lines.size(); ++i)
        threads.emplace_back(PollLine, masters[i], std::cref(lines[i]), end, std::ref(results[i]));
    for (auto& t : threads)
        t.join();
    // The threads use these contexts, so they are closed only after every join.
    for (modbus_t* ctx : masters) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    TPollResult total;
    total.WallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& r : results) {
        total.CpuSeconds += r.CpuSeconds;
        total.FailedReads += r.FailedReads;
    }
    return total;
}
