#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

// The armed write of a setpoint to the controllers. It carries the
// operator's value itself, so a write never sends what a value frame held
// before the value was placed there (a restart clears the frames), and it
// counts only the passes whose writes the devices confirmed. The control
// thread arms it; bus thread A takes the passes; the window reads the flags.
class TSetpointWrite {
public:
    // Passes without one confirmed write after which a new setpoint is
    // reported as not having reached the controller.
    static constexpr int ReportAfterPasses = 10;

    // What a write pass changed that the operator must hear of.
    enum class TNews { None, Unreached, ReachedLate };

    // Control thread: `value` is due on `passes` + 1 confirmed write passes,
    // or on one when `passes` is 0 or less.
    void Arm(double value, std::int32_t passes);
    // Bus thread A: the value while a write is due.
    bool Due(double& value);
    // A pass used up without writing (the controllers are emulated).
    void PassWithoutWrite();
    // A write pass, `confirmed` when the devices confirmed all its writes.
    TNews PassWritten(bool confirmed);

    std::atomic<bool> SetpointPending{false};
    // Confirmed write passes still due beyond the next one.
    std::atomic<std::int32_t> WritePassesLeft{0};
    // No write of an armed setpoint was confirmed within ReportAfterPasses
    // passes; cleared by the next confirmed write.
    std::atomic<bool> Unreached{false};
    // Write passes the devices confirmed, and whether the latest pass was one.
    std::atomic<std::uint64_t> ConfirmedPasses{0};
    std::atomic<bool> LastConfirmed{true};

private:
    void CountDown();

    std::mutex Lock;
    double Value = 0;
    int FailedPasses = 0;
    bool AnyConfirmed = false;
    bool Reported = false;
};
