#include "platform/SerialPort.h"

// termios2 and BOTHER live in the kernel's own header, which clashes with
// <termios.h>; this file therefore speaks to the terminal through ioctl only.
#include <asm/termbits.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A deadline that may be absent (wait without limit).
using Deadline = std::optional<Clock::time_point>;

Deadline After(std::uint64_t ms, bool limited)
{
    if (!limited)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Milliseconds left until the earlier of two deadlines, rounded up so that a
// wait never ends before its deadline; -1 for no limit.
int MsLeft(const Deadline& a, const Deadline& b = std::nullopt)
{
    Deadline first = a;
    if (b && (!first || *b < *first))
        first = b;
    if (!first)
        return -1;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(*first - Clock::now()).count();
    if (us <= 0)
        return 0;
    auto ms = (us + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

timespec ToTimespec(Clock::duration d)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void PutSpeed(termios2& tio, std::uint32_t speed)
{
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER;  // input speed bits left 0: input follows output
    tio.c_ispeed = speed;
    tio.c_ospeed = speed;
}

void PutRaw8N1(termios2& tio, RtsControl rts)
{
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    if (rts == RtsControl::HeldOff)
        tio.c_cflag &= ~CRTSCTS;
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR
                     | ICRNL | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Reads never block in the driver: poll does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// Drivers round odd speeds to what their clock divides into; a serial line
// tolerates about 2 %.
bool SpeedClose(std::uint32_t actual, std::uint32_t wanted)
{
    return std::abs(static_cast<double>(actual) - wanted) <= wanted * 0.02;
}

bool LineIs8N1(const termios2& tio, std::uint32_t speed, RtsControl rts)
{
    const bool rtsHandshake = rts == RtsControl::HeldOff && (tio.c_cflag & CRTSCTS);
    return (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & (PARENB | CSTOPB))
        && !(tio.c_iflag & (IXON | IXOFF)) && !rtsHandshake && SpeedClose(tio.c_ospeed, speed);
}

// The device has no modem lines to set or report.
bool NoModemLines(int err)
{
    return err == ENOTTY || err == EINVAL;
}

int IoctlRetry(int fd, unsigned long request, long arg)
{
    int rc;
    do
        rc = ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace

SerialError SerialErrorFromErrno(int err)
{
    switch (err) {
    case 0: return SerialError::None;
    case ENOENT:
    case ENXIO: return SerialError::NotFound;
    case EBUSY:
    case EWOULDBLOCK: return SerialError::InUse;
    case EACCES:
    case EPERM:
    case EROFS: return SerialError::AccessDenied;
    case ENOTTY: return SerialError::NotTerminal;
    case EIO:
    case ENODEV:
    case EPIPE:
    case EBADF: return SerialError::Disconnected;
    default: return SerialError::Other;
    }
}

std::string SerialDevicePath(const std::string& name)
{
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::string SerialBareName(const std::string& name)
{
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::chrono::nanoseconds CharacterTime(std::uint32_t speed)
{
    return std::chrono::nanoseconds(speed > 0 ? 10'000'000'000LL / speed : 0);
}

bool SetSerialSpeed(int fd, std::uint32_t speed)
{
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    PutSpeed(tio, speed);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

TSerialPort::~TSerialPort()
{
    Close();
}

bool TSerialPort::Fail(int err)
{
    Error = SerialErrorFromErrno(err);
    return false;
}

bool TSerialPort::Open(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    // TIOCEXCL alone does not stop root or a handle opened earlier; the lock
    // does, across processes. Devices that are not terminals cannot be
    // marked, but the lock still keeps them ours.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(err);
    }
    ioctl(fd, TIOCEXCL);
    Fd = fd;
    Path = path;
    Error = SerialError::None;
    return true;
}

bool TSerialPort::StillAttached() const
{
    struct stat held {}, named {};
    if (Fd < 0 || fstat(Fd, &held) != 0 || ::stat(Path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino && held.st_rdev == named.st_rdev;
}

void TSerialPort::Close()
{
    if (Fd < 0)
        return;
    // The exclusive mark outlives our handle while others hold the terminal
    // open (a pseudo-terminal's other side); clear it so a later open works.
    ioctl(Fd, TIOCNXCL);
    ::close(Fd);
    Fd = -1;
}

bool TSerialPort::SetTimeouts(const SerialTimeouts& timeouts)
{
    if (Fd < 0)
        return Fail(EBADF);
    Limits = timeouts;
    return true;
}

SerialLineResult TSerialPort::SetLine8N1(std::uint32_t speed, RtsControl rts)
{
    termios2 tio{};
    if (Fd < 0 || ioctl(Fd, TCGETS2, &tio) != 0) {
        Fail(Fd < 0 ? EBADF : errno);
        return SerialLineResult::ReadFailed;
    }
    PutSpeed(tio, speed);
    PutRaw8N1(tio, rts);
    termios2 back{};
    if (ioctl(Fd, TCSETS2, &tio) != 0 || ioctl(Fd, TCGETS2, &back) != 0) {
        Fail(errno);
        return SerialLineResult::ApplyFailed;
    }
    if (!LineIs8N1(back, speed, rts)) {
        Fail(EINVAL);
        return SerialLineResult::ApplyFailed;
    }
    if (rts == RtsControl::HeldOff && !HoldRtsOff())
        return SerialLineResult::ApplyFailed;
    Character = CharacterTime(speed);
    return SerialLineResult::Applied;
}

bool TSerialPort::HoldRtsOff()
{
    const int rtsBit = TIOCM_RTS;
    if (ioctl(Fd, TIOCMBIC, &rtsBit) != 0)
        return NoModemLines(errno) || Fail(errno);
    int lines = 0;
    if (ioctl(Fd, TIOCMGET, &lines) != 0)
        return NoModemLines(errno) || Fail(errno);
    return !(lines & TIOCM_RTS) || Fail(EIO);
}

// 1 when ready, 0 on time-out, -1 with errno on an error or a hang-up.
int TSerialPort::WaitFor(short events, int timeoutMs)
{
    const timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return Wait(events, timeoutMs < 0 ? nullptr : &limit);
}

// As WaitFor, to the nanosecond; no time-out without a limit.
int TSerialPort::Wait(short events, const timespec* timeout)
{
    pollfd p{Fd, events, 0};
    int rc = ::ppoll(&p, 1, timeout, nullptr);
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    if (rc == 0)
        return 0;
    if (p.revents & events)
        return 1;
    errno = (p.revents & POLLNVAL) ? EBADF : EIO;
    return -1;
}

bool TSerialPort::Read(void* buffer, std::size_t count, std::size_t& got, std::size_t capacity)
{
    got = 0;
    if (Fd < 0)
        return Fail(EBADF);
    capacity = std::max(capacity, count);
    const auto& t = Limits;
    const bool totalLimited = t.ReadMultiplier != 0 || t.ReadConstant != 0;
    const bool immediate = t.ReadInterval == SerialIntervalImmediate && !totalLimited;
    const bool intervalUsed = t.ReadInterval != 0 && t.ReadInterval != SerialIntervalImmediate;
    const Deadline total =
        After(std::uint64_t(t.ReadMultiplier) * count + t.ReadConstant, totalLimited);
    Deadline interval;
    auto* bytes = static_cast<unsigned char*>(buffer);
    bool readable = false;  // the last wait said that bytes wait
    bool waited = false;
    while (got < count) {
        // What waits is taken before any wait: bytes that came while the
        // caller slept cost no wake-up.
        const ssize_t n = ::read(Fd, bytes + got, capacity - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            interval = After(t.ReadInterval, intervalUsed);
            readable = false;
            if (immediate)
                break;
            continue;
        }
        if (n == 0 && readable)
            return Fail(EIO);  // readable yet empty: the line hung up
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno);
        if (immediate && waited)
            break;
        const int wait = immediate ? 0 : MsLeft(total, interval);
        if (wait == 0 && !immediate)
            break;
        const int ready = WaitFor(POLLIN, wait);
        if (ready < 0)
            return Fail(errno);
        // Woken early by a signal or rounding: the deadlines decide.
        waited = true;
        readable = ready > 0;
        if (immediate && !readable)
            break;
    }
    return true;
}

bool TSerialPort::ReadFrame(void* buffer, std::size_t count, std::chrono::nanoseconds silence,
                            std::size_t& got, std::size_t capacity, std::size_t likely)
{
    got = 0;
    if (Fd < 0)
        return Fail(EBADF);
    capacity = std::max(capacity, count);
    likely = std::max(likely, count);
    auto* bytes = static_cast<unsigned char*>(buffer);
    // The rest cannot be complete sooner than its time on the line; a
    // silence ends the wait as well.
    auto sleepThroughTheRest = [&](Clock::duration left) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(Character * static_cast<long long>(likely - got), left));
    };
    auto quietSince = Clock::now();
    // The caller has just taken what waited.
    sleepThroughTheRest(silence);
    bool readable = false;  // the last wait said that bytes wait
    bool paced = true;      // slept through the rest's time since bytes last came
    while (got < count) {
        const ssize_t n = ::read(Fd, bytes + got, capacity - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            quietSince = Clock::now();
            readable = false;
            paced = got < count;
            if (paced)
                sleepThroughTheRest(silence);
            continue;
        }
        if (n == 0 && readable)
            return Fail(EIO);  // readable yet empty: the line hung up
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(errno);
        // Nothing waits, looked at just now: bytes may have come while this
        // thread slept. Once the silence is up, the frame has ended.
        const auto left = quietSince + silence - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        if (!paced) {
            paced = true;
            sleepThroughTheRest(left);
            continue;
        }
        const timespec limit = ToTimespec(left);
        const int ready = Wait(POLLIN, &limit);
        if (ready < 0)
            return Fail(errno);
        readable = ready > 0;
    }
    return true;
}

bool TSerialPort::Write(const void* buffer, std::size_t count, std::size_t& written)
{
    written = 0;
    if (Fd < 0)
        return Fail(EBADF);
    const auto& t = Limits;
    const Deadline total = After(std::uint64_t(t.WriteMultiplier) * count + t.WriteConstant,
                                 t.WriteMultiplier != 0 || t.WriteConstant != 0);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (written < count) {
        ssize_t n = ::write(Fd, bytes + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return Fail(EIO);
        if (errno != EAGAIN && errno != EINTR)
            return Fail(errno);
        int wait = MsLeft(total);
        if (wait == 0)
            break;
        if (WaitFor(POLLOUT, wait) < 0)
            return Fail(errno);
    }
    return true;
}

bool TSerialPort::PurgeInput()
{
    if (Fd < 0)
        return Fail(EBADF);
    return IoctlRetry(Fd, TCFLSH, TCIFLUSH) == 0 || Fail(errno);
}

bool TSerialPort::Drain()
{
    if (Fd < 0)
        return Fail(EBADF);
    // TCSBRK with a non-zero argument is tcdrain: wait, send no break.
    return IoctlRetry(Fd, TCSBRK, 1) == 0 || Fail(errno);
}

bool TSerialPort::BytesWaiting(std::size_t& count)
{
    count = 0;
    int n = 0;
    if (Fd < 0)
        return Fail(EBADF);
    if (ioctl(Fd, FIONREAD, &n) != 0)
        return Fail(errno);
    count = n > 0 ? static_cast<std::size_t>(n) : 0;
    return true;
}

}  // namespace platform
