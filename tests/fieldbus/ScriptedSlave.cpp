/*
 * Plays a Modbus slave from scripts on the far side of a pseudo-terminal, so serial code can be
 * tested without a device. The constructor opens the pty pair and starts a worker thread that
 * polls the master side and a stop pipe. The worker records each request it reads in Seen, pops
 * the next queued script and plays its steps: bytes at once, bytes with gaps, bytes at a line's
 * character pace, pauses, or closing the master side. Scripts, Seen and Playing are shared with
 * the test thread under Lock, and Master is an atomic that Vanish sets to -1. A script must be
 * queued with Expect before its request arrives, or that request is answered with silence.
 */
#include "ScriptedSlave.h"

#include "WaitUntil.h"
#include "fieldbus/Modbusio.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

// Silence that ends a request on the pseudo-terminal.
constexpr int RequestGapMs = 5;
// Well inside the master's pause after sending, so the answer is never
// discarded by the purge that follows the send.
constexpr int TurnaroundMs = 15;
// How long the far side may stop reading before the bytes it does not take are lost.
constexpr int OverrunMs = 200;

}  // namespace

TSlaveStep Send(TBytes bytes)
{
    return {TSlaveStep::Send, std::move(bytes), 0};
}

TSlaveStep Trickle(TBytes bytes, int gapMs)
{
    return {TSlaveStep::Trickle, std::move(bytes), gapMs};
}

// Baud goes into the fourth field and Ms stays 0, because Play spaces paced bytes by the baud's
// character time.
TSlaveStep Paced(TBytes bytes, int baud)
{
    return {TSlaveStep::Paced, std::move(bytes), 0, baud};
}

TSlaveStep Pause(int ms)
{
    return {TSlaveStep::Pause, {}, ms};
}

TSlaveStep Vanish()
{
    return {TSlaveStep::Vanish, {}, 0};
}

TSlaveScript Answer(TBytes bytes)
{
    return {Pause(TurnaroundMs), Send(std::move(bytes))};
}

TSlaveScript LineAnswer(TBytes bytes, int baud, int turnaroundMs)
{
    return {Pause(turnaroundMs), Paced(std::move(bytes), baud)};
}

TBytes WithCrc(TBytes frame)
{
    // The CRC is appended low byte first, so a value of 0x1234 adds 0x34 and then 0x12.
    const std::uint16_t value = ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    return frame;
}

TBytes Repeat(std::uint8_t byte, std::size_t count)
{
    return TBytes(count, byte);
}

// Parts are concatenated in argument order, and an empty list gives an empty vector.
TBytes Join(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TScriptedSlave::TScriptedSlave()
{
    // A raw line passes every byte through the pty unchanged, with no echo, line editing or
    // character translation.
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    char name[128] = {};
    if (openpty(&master, &Slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Our side of the slave stays open so that the master never reads a
    // hang-up before the port under test opens.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Master is published only after O_NONBLOCK is set, so ReadRequest and WriteAll never block on
    // it.
    Master = master;
    Path = name;
    // The pipe wakes the worker from its unbounded poll: the byte 'q' ends Run, and any other byte
    // plays a Vanish.
    if (pipe(StopPipe) != 0)
        throw std::runtime_error("pipe failed");
    // The worker starts last, once every descriptor that Run polls exists.
    Worker = std::thread([this] { Run(); });
}

TScriptedSlave::~TScriptedSlave()
{
    // The 'q' makes Run return so that join cannot hang, and Master is closed only after the join,
    // when no worker can still use it.
    const char quit = 'q';
    (void)!write(StopPipe[1], &quit, 1);
    Worker.join();
    // Master is already -1 if a Vanish closed it.
    if (Master >= 0)
        close(Master);
    close(Slave);
    close(StopPipe[0]);
    close(StopPipe[1]);
}

void TScriptedSlave::Expect(TSlaveScript script)
{
    std::lock_guard lock(Lock);
    Scripts.push_back(std::move(script));
}

std::vector<TBytes> TScriptedSlave::Requests() const
{
    std::lock_guard lock(Lock);
    // Returns a copy, so the caller can inspect it while the worker keeps appending.
    return Seen;
}

void TScriptedSlave::Inject(const TBytes& bytes)
{
    // Writes from the calling thread, not the worker, so the bytes go out without waiting for a
    // request.
    WriteAll(bytes.data(), bytes.size());
}

void TScriptedSlave::VanishNow()
{
    const char vanish = 'v';
    (void)!write(StopPipe[1], &vanish, 1);
    // Returns only after the worker has set Master to -1, or after WaitUntil gives up, so the
    // caller's next operation sees the hang-up.
    WaitUntil([this] { return Master.load() < 0; }, 5000, 1);
}

// A receiver that stopped reading loses what its queue cannot hold, as a
// UART overruns: the slave never waits on a master that gave up an answer,
// so what it sent never trickles into a later exchange.
void TScriptedSlave::WriteAll(const std::uint8_t* data, std::size_t size)
{
    const int fd = Master.load();
    while (fd >= 0 && size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        // A write that takes nothing waits up to OverrunMs for room. A hard error, or 200 ms with
        // no room, drops the rest of the bytes.
        if ((n < 0 && errno != EAGAIN) || poll(&p, 1, OverrunMs) <= 0)
            return;
    }
}

bool TScriptedSlave::Idle() const
{
    std::lock_guard lock(Lock);
    // Both conditions are needed, because a script already taken off the queue is still being
    // played while Playing is true.
    return Scripts.empty() && !Playing;
}

void TScriptedSlave::Run()
{
    for (;;) {
        pollfd fds[2] = {{StopPipe[0], POLLIN, 0}, {Master.load(), POLLIN, 0}};
        // With Master at -1 only the stop pipe is polled, so a closed master side never wakes the
        // loop.
        const int count = Master.load() >= 0 ? 2 : 1;
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(fds, count, -1) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char command = 0;
            (void)!read(StopPipe[0], &command, 1);
            if (command == 'q')
                return;
            // Vanish runs on the worker, so the close never races a script that is being played.
            Play({Vanish()});
            continue;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        TBytes request = ReadRequest();
        // The script stays empty when nothing is queued: the request is still recorded and the
        // slave stays silent.
        TSlaveScript script;
        {
            std::lock_guard lock(Lock);
            Seen.push_back(std::move(request));
            if (!Scripts.empty()) {
                script = std::move(Scripts.front());
                Scripts.pop_front();
            }
            // Playing is set in the same locked section that pops the script, so Idle never sees
            // an empty queue while a popped script is not yet marked as playing.
            Playing = true;
        }
        Play(script);
        // Playing is cleared only after the whole script, so Idle stays false through the script's
        // pauses.
        std::lock_guard lock(Lock);
        Playing = false;
    }
}

TBytes TScriptedSlave::ReadRequest()
{
    TBytes request;
    std::uint8_t chunk[1024];
    pollfd p{Master.load(), POLLIN, 0};
    do {
        ssize_t n = read(p.fd, chunk, sizeof chunk);
        // On the non-blocking descriptor an empty queue gives -1, and that ends the request, as
        // end of file does.
        if (n <= 0)
            break;
        request.insert(request.end(), chunk, chunk + n);
        const std::size_t due = RequestFrameLength(request.data(), request.size());
        // While the frame length is still unknown, RequestFrameLength gives 0 and only a
        // RequestGapMs silence ends the request. Once the length is known, reading stops at it.
        if (due > 0 && request.size() >= due)
            break;
    } while (poll(&p, 1, RequestGapMs) > 0 && (p.revents & POLLIN));
    return request;
}

void TScriptedSlave::Play(const TSlaveScript& script)
{
    for (const auto& step : script) {
        switch (step.Kind) {
        case TSlaveStep::Send:
            WriteAll(step.Bytes.data(), step.Bytes.size());
            break;
        case TSlaveStep::Trickle:
            for (auto byte : step.Bytes) {
                WriteAll(&byte, 1);
                // The gap also follows the last byte, so three bytes with gapMs 10 take about 30
                // ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(step.Ms));
            }
            break;
        case TSlaveStep::Paced: {
            const auto start = std::chrono::steady_clock::now();
            const auto character = platform::CharacterTime(static_cast<std::uint32_t>(step.Baud));
            for (std::size_t i = 0; i < step.Bytes.size(); ++i) {
                // Byte i is due at start plus i character times, so slow writes do not add up:
                // byte 0 goes at once and byte 3 goes three character times after start.
                std::this_thread::sleep_until(start + character * static_cast<long long>(i));
                WriteAll(&step.Bytes[i], 1);
            }
            break;
        }
        case TSlaveStep::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.Ms));
            break;
        case TSlaveStep::Vanish:
            // A second Vanish finds -1 and does nothing.
            if (Master.load() >= 0) {
                close(Master.load());
                Master = -1;
            }
            break;
        }
    }
}
