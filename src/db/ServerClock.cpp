#include "db/ServerClock.h"

#include "db/SqlConnection.h"
#include "db/SqlWork.h"
#include "eventlog/Eventlog.h"
#include "platform/Clock.h"

#include <cmath>
#include <utility>

namespace {

constexpr double msPerDay = 86400000.0;
constexpr double secondsPerDay = 86400.0;
constexpr double microsecondsPerDay = 86400e6;

std::string SecondsText(double seconds)
{
    return std::to_string(std::llround(std::fabs(seconds)));
}

}  // namespace

TServerClock::TSource TServerClock::HostSource()
{
    return {[] { return ::Now(); }, [] { return platform::MonotonicMs(); }};
}

TServerClock::TServerClock(TSource source)
    : Source(std::move(source))
{
}

std::optional<TDateTime> ServerTimeOf(const TSqlValue& value)
{
    if (const auto* microseconds = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*microseconds) / microsecondsPerDay;
    return std::nullopt;
}

std::string ClockText(TDateTime moment)
{
    return FormatDateTime("dd.mm.yyyy hh:nn:ss", moment);
}

bool TServerClock::Measure(TSqlWork& work)
{
    const std::int64_t before = MonotonicMs();
    TSqlValue value;
    if (!work.SelectValue(NowQuery, value))
        return false;
    const auto server = ServerTimeOf(value);
    if (server)
        Anchor(*server, before, MonotonicMs());
    return server.has_value();
}

// A connection that fails here fails its caller's next statement as well,
// which tells why.
bool TServerClock::Measure(TSqlConnection& connection)
{
    const std::int64_t before = MonotonicMs();
    try {
        const auto server = ServerTimeOf(connection.SelectValue(NowQuery, "Rez"));
        if (server)
            Anchor(*server, before, MonotonicMs());
        return server.has_value();
    } catch (const ESqlError&) {
        return false;
    }
}

// The server read its clock somewhere between the two counts; the middle is
// off by at most half the round trip.
void TServerClock::Anchor(TDateTime server, std::int64_t before, std::int64_t after)
{
    std::lock_guard lock(Lock);
    AnchorTime = server;
    AnchorMs = before + (after - before) / 2;
}

bool TServerClock::Known() const
{
    std::lock_guard lock(Lock);
    return AnchorTime.has_value();
}

TDateTime TServerClock::Now() const
{
    return At(MonotonicMs());
}

TDateTime TServerClock::At(std::int64_t ms) const
{
    {
        std::lock_guard lock(Lock);
        if (AnchorTime)
            return *AnchorTime + static_cast<double>(ms - AnchorMs) / msPerDay;
    }
    return HostNow() + static_cast<double>(ms - MonotonicMs()) / msPerDay;
}

std::optional<double> TServerClock::SkewSeconds() const
{
    if (!Known())
        return std::nullopt;
    const std::int64_t ms = MonotonicMs();
    return (HostNow() - At(ms)) * secondsPerDay;
}

void TServerClock::Watch()
{
    const std::int64_t ms = MonotonicMs();
    const TDateTime wall = HostNow();
    WatchStep(wall, ms);
    WatchSkew(wall, ms);
}

// The host's clock should have moved as far as the monotonic one; a clock
// that fell behind that was set back, and is told once for that step.
void TServerClock::WatchStep(TDateTime wall, std::int64_t ms)
{
    if (WatchedWall) {
        const TDateTime expected = *WatchedWall + static_cast<double>(ms - WatchedMs) / msPerDay;
        if ((expected - wall) * secondsPerDay > StepLimitSeconds)
            AddEvent(TEventLevel::Warning, "Часы компьютера переведены назад: было " + ClockText(expected) +
                                               ", стало " + ClockText(wall) + ". Время записей идет по серверу MySQL.");
    }
    WatchedWall = wall;
    WatchedMs = ms;
}

// Half the limit to tell it again, so that a skew wavering at the limit is
// not told every few cycles.
void TServerClock::WatchSkew(TDateTime wall, std::int64_t ms)
{
    if (!Known())
        return;
    const TDateTime server = At(ms);
    const double skew = (wall - server) * secondsPerDay;
    if (std::fabs(skew) < SkewLimitSeconds / 2)
        SkewTold = false;
    if (std::fabs(skew) <= SkewLimitSeconds || std::exchange(SkewTold, true))
        return;
    AddEvent(TEventLevel::Warning, "Часы компьютера " + std::string(skew > 0 ? "спешат" : "отстают") + " на " +
                                       SecondsText(skew) + " с относительно сервера MySQL: компьютер " +
                                       ClockText(wall) + ", сервер " + ClockText(server) +
                                       ". Время записей идет по серверу.");
}
