/*
 * Serves Modbus RTU requests for every slave of a device map on one line. Run alternates
 * ReceiveFrame, which collects bytes until a request's known length or a 3.5-character silence,
 * with Answer, which checks CRC and slave address, waits the turnaround and lets ReplyTo choose an
 * exception, a read or a write. libmodbus builds each reply into a staging pipe through a swapped
 * socket; Reply then copies it onto the line, paced byte by byte on a pseudo-terminal and
 * optionally with one bit flipped. Run must come before any waiting method, since it sets the stop
 * flag and signal mask they read.
 */
#include "SlaveServer.h"

#include "fieldbus/Modbusio.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Also sizes the read chunk and caps a frame being collected.
constexpr std::size_t MaxFrame = 256;  // the longest RTU frame

// Big-endian word at byte offset `at`, so 0x01 0x2C gives 300; `at + 1` must lie inside `f`.
int Word(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return f[at] << 8 | f[at + 1];
}

// Splits a count into whole seconds and the nanosecond remainder, e.g. 1'500'000'000 ns gives {1,
// 500000000}.
timespec ToTimespec(std::chrono::nanoseconds ns)
{
    return {static_cast<time_t>(ns.count() / 1000000000), static_cast<long>(ns.count() % 1000000000)};
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(int fd)
{
    // A failing fstat yields false, so the line is then treated as a serial device and left
    // unpaced.
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
        && major(st.st_rdev) <= 143;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        // A partial write advances the pointer and loops; EINTR retries without advancing.
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0 && errno != EINTR)
            return;  // the line went away; the next reception tells
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }
}

}  // namespace

bool TDeviceFaults::Flips(int slave, int start, int count) const
{
    // Matches an entry for this slave whose register is -1 or lies in [start, start + count):
    // entry (2, 10) matches start 8 count 3 but not count 2.
    return std::any_of(FlipBit.begin(), FlipBit.end(), [&](const std::pair<int, int>& f) {
        return f.first == slave && (f.second < 0 || (f.second >= start && f.second < start + count));
    });
}

TSlaveServer::TSlaveServer(TDeviceMap& map, modbus_t* ctx, int speed,
                           std::optional<std::chrono::milliseconds> turnaround, std::FILE* writes,
                           TDeviceFaults faults)
    : Map(map), Ctx(ctx), Line(modbus_get_socket(ctx)), Writes(writes),
      Character(platform::CharacterTime(static_cast<std::uint32_t>(speed))),
      Faults(std::move(faults)), Paced(IsPseudoTerminal(Line))
{
    // Where 3.5 characters come to under 1 ms, the 1 ms floor sets the gap.
    FrameGap = std::max<std::chrono::nanoseconds>(Character * 7 / 2, std::chrono::milliseconds(1));
    Turnaround = turnaround ? *turnaround : FrameGap;
    // Non-blocking so that Reply's read returns at once when libmodbus wrote nothing; on failure
    // both ends stay -1 and replies go straight to the line, neither paced nor corrupted.
    if (pipe2(Staging, O_CLOEXEC | O_NONBLOCK) != 0)
        Staging[0] = Staging[1] = -1;
}

TSlaveServer::~TSlaveServer()
{
    // Only the mappings and the pipe are released; the context and its line stay with the caller.
    for (auto& [slave, mapping] : Mappings)
        modbus_mapping_free(mapping);
    for (int fd : Staging)
        if (fd >= 0)
            close(fd);
}

bool TSlaveServer::Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop)
{
    // ReceiveFrame and PauseUntil read these pointers, so both referents must outlive this call.
    WaitMask = &waitMask;
    Stop = &stop;
    std::vector<std::uint8_t> frame;
    for (;;) {
        switch (ReceiveFrame(frame)) {
        case TReceive::Stopped: return true;
        case TReceive::LineGone: return false;
        case TReceive::Frame: Answer(frame); break;
        }
    }
}

// Bytes up to the frame's length, or up to a silence of 3.5 characters; an
// overlong run of bytes is dropped as noise.
TSlaveServer::TReceive TSlaveServer::ReceiveFrame(std::vector<std::uint8_t>& frame)
{
    frame.clear();
    const int fd = Line;
    const timespec gap = ToTimespec(FrameGap);
    // Checked before each wait too: a stop may have come while a reply waited.
    while (!*Stop) {
        pollfd p{fd, POLLIN, 0};
        // No timeout while the frame is empty: silence only ends a frame once a byte has arrived.
        // The stop signals are unblocked only inside this wait.
        const int rc = ppoll(&p, 1, frame.empty() ? nullptr : &gap, WaitMask);
        if (*Stop)
            break;
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return TReceive::LineGone;
        // A timeout with bytes collected ends the frame by silence, which is how requests of
        // unknown length are delimited.
        if (rc == 0)
            return TReceive::Frame;
        std::uint8_t chunk[MaxFrame];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A read of 0 is end of file on the line; EAGAIN and EINTR just retry.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return TReceive::LineGone;
        if (n < 0)
            continue;
        frame.insert(frame.end(), chunk, chunk + n);
        // The whole run collected so far is discarded and collection resumes with the next bytes.
        if (frame.size() > MaxFrame)
            frame.clear();
        // A result of 0 leaves the frame to be ended by silence.
        const std::size_t expected = RequestFrameLength(frame.data(), frame.size());
        if (expected > 0 && frame.size() >= expected) {
            // Bytes read past the expected length in the same chunk are discarded.
            frame.resize(expected);
            return TReceive::Frame;
        }
    }
    return TReceive::Stopped;
}

bool TSlaveServer::PauseUntil(TClock::time_point moment)
{
    while (!*Stop) {
        // Loops because a signal can end the wait early; a moment already passed returns true
        // without waiting.
        const auto left = moment - TClock::now();
        if (left <= TClock::duration::zero())
            return true;
        const timespec wait = ToTimespec(left);
        ppoll(nullptr, 0, &wait, WaitMask);
    }
    return false;
}

void TSlaveServer::Answer(const std::vector<std::uint8_t>& frame)
{
    const auto received = TClock::now();
    // Fewer than 4 bytes cannot hold address, function and CRC.
    if (frame.size() < 4)
        return;
    const std::size_t body = frame.size() - 2;
    // The CRC travels low byte first after the body.
    if (ModbusCrc(frame.data(), body) != (frame[body] | frame[body + 1] << 8))
        return;
    const int slave = frame[0];
    if (!Map.HasSlave(slave))
        return;  // another device's request, or a broadcast: a slave stays silent
    // The turnaround counts from when framing finished, and a stop during it drops the reply.
    if (PauseUntil(received + Turnaround))
        ReplyTo(frame, slave);
}

void TSlaveServer::ReplyTo(const std::vector<std::uint8_t>& frame, int slave)
{
    auto exception = [&](int code) {
        Reply([&] { return modbus_reply_exception(Ctx, frame.data(), static_cast<unsigned>(code)); });
    };
    // Only functions 3 and 16 are served.
    if (frame[1] != 3 && frame[1] != 16)
        return exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    const int start = Word(frame, 2);
    const int count = Word(frame, 4);
    const int limit = frame[1] == 3 ? 125 : 123;
    // For a write the byte count must match, e.g. 3 registers need 6 bytes.
    if (count < 1 || count > limit || (frame[1] == 16 && frame[6] != 2 * count))
        return exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (!Map.Covers(slave, start, count))
        return exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // Checked after validation, so a malformed or unmapped write still gets the data-value or
    // address exception first.
    if (frame[1] == 16 && Faults.RefuseWrites.contains(slave))
        return exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    if (frame[1] == 3)
        AnswerRead(frame, slave);
    else
        AnswerWrite(frame, slave, start, count);
}

// libmodbus writes a reply in one go; on a pseudo-terminal that would hand
// the master the whole frame at once, so it is written into the staging pipe
// and from there onto the line one character time apart. The pipe is also
// where a reply is damaged on purpose: bit 6 of its first data byte, after
// libmodbus has put the CRC of the true reply behind it.
int TSlaveServer::Reply(const std::function<int()>& send, bool corrupt)
{
    if (Staging[1] < 0)
        return send();
    // The socket is restored right after the call so that any other libmodbus use of the context
    // reaches the line.
    modbus_set_socket(Ctx, Staging[1]);
    const int result = send();
    modbus_set_socket(Ctx, Line);
    std::uint8_t bytes[MaxFrame + 16];
    // One read takes the whole reply, which fits the buffer; n <= 0 means libmodbus wrote nothing.
    const ssize_t n = read(Staging[0], bytes, sizeof bytes);
    if (n <= 0)
        return result;
    if (corrupt && n > 3)
        bytes[3] ^= 0x40;
    if (Paced)
        SendPaced(bytes, static_cast<std::size_t>(n));
    else
        WriteAll(Line, bytes, static_cast<std::size_t>(n));
    return result;
}

void TSlaveServer::SendPaced(const std::uint8_t* bytes, std::size_t size)
{
    const auto start = TClock::now();
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is due at start plus i character times from one fixed start, so delays do not
        // add up: byte 2 goes at 2 character times.
        if (!PauseUntil(start + Character * static_cast<long long>(i)))
            return;
        WriteAll(Line, bytes + i, 1);
    }
}

// One mapping per slave over its lowest to highest register; libmodbus reads
// and stores the registers there.
modbus_mapping_t* TSlaveServer::MappingOf(int slave)
{
    // One mapping per slave, created on first use and kept until destruction.
    for (auto& [s, mapping] : Mappings)
        if (s == slave)
            return mapping;
    // Span of the slave's values: int16 at 100 and float32 at 104 give low 100, high 105, 6
    // registers; gaps inside are allocated but Covers keeps requests off them. Called only for a
    // slave the map holds.
    int low = 65535, high = 0;
    for (const auto& v : Map.Values())
        if (v.Slave == slave) {
            low = std::min<int>(low, v.Register);
            high = std::max(high, v.Register + v.Width() - 1);
        }
    auto* mapping = modbus_mapping_new_start_address(0, 0, 0, 0, static_cast<unsigned>(low),
                                                     static_cast<unsigned>(high - low + 1), 0, 0);
    Mappings.emplace_back(slave, mapping);
    return mapping;
}

void TSlaveServer::AnswerRead(const std::vector<std::uint8_t>& req, int slave)
{
    auto* mapping = MappingOf(slave);
    // Time since the server was constructed drives the simulated values.
    const double seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    for (const auto& v : Map.Values()) {
        if (v.Slave != slave)
            continue;
        // Every value of the slave is refreshed, not only the requested ones.
        const auto words = v.WordsAt(seconds);
        for (int k = 0; k < v.Width(); ++k)
            mapping->tab_registers[v.Register + k - mapping->start_registers] = words[k];
    }
    // The flip decision uses the request's own start and count.
    const bool corrupt = Faults.Flips(slave, Word(req, 2), Word(req, 4));
    Reply([&] { return modbus_reply(Ctx, req.data(), static_cast<int>(req.size()), mapping); }, corrupt);
}

void TSlaveServer::AnswerWrite(const std::vector<std::uint8_t>& req, int slave, int start,
                               int count)
{
    auto* mapping = MappingOf(slave);
    // modbus_reply stores the written registers into the mapping; when it fails the values are
    // left untouched.
    if (Reply([&] { return modbus_reply(Ctx, req.data(), static_cast<int>(req.size()), mapping); }) < 0)
        return;
    for (auto& v : Map.Values()) {
        // Overlap test: a float32 at 10 (registers 10 and 11) is hit by a write of register 11
        // alone.
        if (v.Slave != slave || v.Register + v.Width() <= start || v.Register >= start + count)
            continue;
        // A value written in part keeps its other register as it was.
        const double seconds = std::chrono::duration<double>(TClock::now() - Start).count();
        // Starts from the current simulated words so the half not written keeps that value; in the
        // example above word 0 comes from here and word 1 from register 11.
        v.Words = v.WordsAt(seconds);
        for (int k = 0; k < v.Width(); ++k) {
            const int reg = v.Register + k;
            if (reg >= start && reg < start + count)
                v.Words[k] = mapping->tab_registers[reg - mapping->start_registers];
        }
        v.Written = true;
        LogWrite(v);
    }
}

// "time slave register value", flushed at once so a reader sees every write.
void TSlaveServer::LogWrite(const TMappedValue& value)
{
    if (!Writes)
        return;
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    // Local time to the second, then milliseconds from tv_usec.
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::fprintf(Writes, "%s.%03ld %d %d %.9g\n", stamp, static_cast<long>(now.tv_usec / 1000),
                 value.Slave, value.Register, value.WrittenValue());
    std::fflush(Writes);
}
