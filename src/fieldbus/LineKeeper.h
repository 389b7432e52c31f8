#pragma once
#include "fieldbus/Modbusio.h"

#include <cstdint>
#include <string>

// What the control thread decided for one serial line at the acquisition's
// start, for the bus thread that owns the line from then on.
struct TLinePlan {
    // The line is served by a port (its devices are not emulated).
    bool Wanted = false;
    std::int32_t Speed = 0;
};

// Keeps a bus thread's line open across an adapter pulled and plugged back:
// a line found gone is closed, and a closed line is opened again, with its
// speed and time-out file, at most once every ReopenIntervalMs. Runs on the
// bus thread that owns the line, between its passes. The event log gets the
// first failed reopen of an outage and the reopen, never a line per attempt.
class TLineKeeper {
public:
    static constexpr std::uint32_t ReopenIntervalMs = 5000;

    // `prefix` names the line in the log ("JUMO: ", "TRM: "). A wanted line
    // that is closed here failed to open at the start, which was logged then.
    TLineKeeper(TModBUS* bus, std::string prefix, const TLinePlan& plan);

    void BetweenPasses();

private:
    void TryReopen();

    TModBUS* Bus;
    const std::string Prefix;
    const TLinePlan Plan;
    std::uint32_t LastAttempt;
    bool FailureLogged;
};
