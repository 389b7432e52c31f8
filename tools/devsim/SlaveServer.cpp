#include "SlaveServer.h"

#include "fieldbus/Modbusio.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t MaxFrame = 256;  // the longest RTU frame

// Length of a request frame once its head is known, 0 while unknown.
std::size_t ExpectedLength(const std::vector<std::uint8_t>& f)
{
    if (f.size() >= 2 && f[1] == 3)
        return 8;
    if (f.size() >= 7 && f[1] == 16)
        return 9 + f[6];
    return 0;
}

int Word(const std::vector<std::uint8_t>& f, std::size_t at)
{
    return f[at] << 8 | f[at + 1];
}

timespec ToTimespec(std::chrono::microseconds us)
{
    return {static_cast<time_t>(us.count() / 1000000), static_cast<long>(us.count() % 1000000) * 1000};
}

}  // namespace

TSlaveServer::TSlaveServer(TDeviceMap& map, modbus_t* ctx, int speed, std::FILE* writes)
    : Map(map), Ctx(ctx), Writes(writes)
{
    // A character is 11 bit times on a Modbus line.
    const auto charTimes = std::chrono::microseconds(3500LL * 11 * 1000 / std::max(speed, 1));
    Turnaround = std::max(charTimes, std::chrono::microseconds(1000));
}

TSlaveServer::~TSlaveServer()
{
    for (auto& [slave, mapping] : Mappings)
        modbus_mapping_free(mapping);
}

bool TSlaveServer::Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop)
{
    std::vector<std::uint8_t> frame;
    for (;;) {
        switch (ReceiveFrame(frame, waitMask, stop)) {
        case TReceive::Stopped: return true;
        case TReceive::LineGone: return false;
        case TReceive::Frame: Answer(frame); break;
        }
    }
}

// Bytes up to the frame's length, or up to a silence of the turn-around; an
// overlong run of bytes is dropped as noise.
TSlaveServer::TReceive TSlaveServer::ReceiveFrame(std::vector<std::uint8_t>& frame,
                                                  const sigset_t& waitMask,
                                                  const volatile std::sig_atomic_t& stop)
{
    frame.clear();
    const int fd = modbus_get_socket(Ctx);
    const timespec gap = ToTimespec(Turnaround);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ppoll(&p, 1, frame.empty() ? nullptr : &gap, &waitMask);
        if (stop)
            return TReceive::Stopped;
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return TReceive::LineGone;
        if (rc == 0)
            return TReceive::Frame;
        std::uint8_t chunk[MaxFrame];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return TReceive::LineGone;
        if (n < 0)
            continue;
        frame.insert(frame.end(), chunk, chunk + n);
        if (frame.size() > MaxFrame)
            frame.clear();
        const std::size_t expected = ExpectedLength(frame);
        if (expected > 0 && frame.size() >= expected) {
            frame.resize(expected);
            return TReceive::Frame;
        }
    }
}

void TSlaveServer::Answer(const std::vector<std::uint8_t>& frame)
{
    const auto received = TClock::now();
    if (frame.size() < 4)
        return;
    const std::size_t body = frame.size() - 2;
    if (ModbusCrc(frame.data(), body) != (frame[body] | frame[body + 1] << 8))
        return;
    const int slave = frame[0];
    if (!Map.HasSlave(slave))
        return;  // another device's request, or a broadcast: a slave stays silent
    std::this_thread::sleep_until(received + Turnaround);
    if (frame[1] != 3 && frame[1] != 16) {
        modbus_reply_exception(Ctx, frame.data(), MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        return;
    }
    const int start = Word(frame, 2);
    const int count = Word(frame, 4);
    const int limit = frame[1] == 3 ? 125 : 123;
    if (count < 1 || count > limit || (frame[1] == 16 && frame[6] != 2 * count)) {
        modbus_reply_exception(Ctx, frame.data(), MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        return;
    }
    if (!Map.Covers(slave, start, count)) {
        modbus_reply_exception(Ctx, frame.data(), MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return;
    }
    if (frame[1] == 3)
        AnswerRead(frame, slave);
    else
        AnswerWrite(frame, slave, start, count);
}

// One mapping per slave over its lowest to highest register; libmodbus reads
// and stores the registers there.
modbus_mapping_t* TSlaveServer::MappingOf(int slave)
{
    for (auto& [s, mapping] : Mappings)
        if (s == slave)
            return mapping;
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
    const double seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    for (const auto& v : Map.Values()) {
        if (v.Slave != slave)
            continue;
        const auto words = v.WordsAt(seconds);
        for (int k = 0; k < v.Width(); ++k)
            mapping->tab_registers[v.Register + k - mapping->start_registers] = words[k];
    }
    modbus_reply(Ctx, req.data(), static_cast<int>(req.size()), mapping);
}

void TSlaveServer::AnswerWrite(const std::vector<std::uint8_t>& req, int slave, int start,
                               int count)
{
    auto* mapping = MappingOf(slave);
    if (modbus_reply(Ctx, req.data(), static_cast<int>(req.size()), mapping) < 0)
        return;
    for (auto& v : Map.Values()) {
        if (v.Slave != slave || v.Register + v.Width() <= start || v.Register >= start + count)
            continue;
        // A value written in part keeps its other register as it was.
        const double seconds = std::chrono::duration<double>(TClock::now() - Start).count();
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
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::fprintf(Writes, "%s.%03ld %d %d %.9g\n", stamp, static_cast<long>(now.tv_usec / 1000),
                 value.Slave, value.Register, value.WrittenValue());
    std::fflush(Writes);
}
