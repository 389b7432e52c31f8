#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// Tells a database outage in the event log a few times rather than every
// second: once when it begins, with the server's own words, and once for each
// other reason the reconnections then fail with (a server back with a
// certificate that is refused, an account refused); once when
// storing resumes, with the rows kept in the spool meanwhile; and once when
// the kept rows have all been written.
class TOutageLog {
public:
    // Any thread. The first call of an outage is logged, true then; a later
    // call is logged only with a reason not told in this outage yet.
    bool Lost(const std::string& serverText);
    // After a connection was made: ends an outage that was told, with the
    // rows kept since it began.
    void Resumed(std::int64_t kept);
    // The spool holds rows to be told once written: an outage, or a spool
    // left by an earlier run.
    void ExpectReplay() { ReplayToTell = true; }
    // The spool was emptied by the replay, `written` rows stored.
    void Replayed(std::int64_t written);
    bool Down() const { return IsDown.load(); }
    // Outages begun since the service started.
    std::uint64_t Count() const { return Outages.load(); }

private:
    std::atomic<bool> IsDown{false};
    std::mutex ReasonsLock;
    std::set<std::string> Reasons;
    std::atomic<bool> ReplayToTell{false};
    std::atomic<std::uint64_t> Outages{0};
};
