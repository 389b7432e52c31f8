#pragma once
#include "db/SqlValue.h"
#include "eventlog/DateTime.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class TSqlConnection;
class TSqlWork;

// The plant's one clock: the database server's. Its time is read at each
// connection and carried on by a monotonic clock, so a host clock that runs
// fast or slow, or is set back while the service runs, moves no row's time.
class TServerClock {
public:
    // Where the host's wall time and a monotonic count of milliseconds come
    // from; tests give their own.
    struct TSource {
        std::function<TDateTime()> Wall;
        std::function<std::int64_t()> MonotonicMs;
    };
    static TSource HostSource();

    // The host's clock may differ from the server's by this much unnoticed.
    static constexpr double SkewLimitSeconds = 10;
    // Two clocks read one after the other differ by less than this.
    static constexpr double StepLimitSeconds = 2;
    // The server's time as a count, so that its fraction of a second is kept.
    static constexpr const char* NowQuery = "select TIMESTAMPDIFF(MICROSECOND, '1899-12-30', NOW(6)) Rez";

    explicit TServerClock(TSource source = HostSource());

    // Control thread, after each connection of the work connection: reads
    // the server's time through the queue. False when it did not answer.
    bool Measure(TSqlWork& work);
    // The same on a connection of the caller's, on the caller's thread.
    bool Measure(TSqlConnection& connection);
    // The server's time `server`, read between the monotonic counts
    // `before` and `after`.
    void Anchor(TDateTime server, std::int64_t before, std::int64_t after);

    bool Known() const;
    // Any thread: the server's time now; the host's until one was read.
    TDateTime Now() const;
    // The server's time at the monotonic count `ms`; the host's time then
    // until one was read.
    TDateTime At(std::int64_t ms) const;
    std::int64_t MonotonicMs() const { return Source.MonotonicMs(); }
    TDateTime HostNow() const { return Source.Wall(); }
    // Seconds the host's clock is ahead of the server's; none until read.
    std::optional<double> SkewSeconds() const;

    // Control thread, once a cycle: tells a step back of the host's clock
    // once, and a skew beyond the limit once until it has shrunk to half.
    void Watch();

private:
    void WatchStep(TDateTime wall, std::int64_t ms);
    void WatchSkew(TDateTime wall, std::int64_t ms);

    const TSource Source;
    mutable std::mutex Lock;
    std::optional<TDateTime> AnchorTime;
    std::int64_t AnchorMs = 0;
    // Control thread: the host's time at the previous Watch and its count.
    std::optional<TDateTime> WatchedWall;
    std::int64_t WatchedMs = 0;
    bool SkewTold = false;
};

// The server's time a NowQuery answered; none for anything else.
std::optional<TDateTime> ServerTimeOf(const TSqlValue& value);

// "dd.mm.yyyy hh:nn:ss", as the log lines about clocks show both times.
std::string ClockText(TDateTime moment);
