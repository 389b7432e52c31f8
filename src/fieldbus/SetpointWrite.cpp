#include "fieldbus/SetpointWrite.h"

void TSetpointWrite::Arm(double value, std::int32_t passes)
{
    std::lock_guard lock(Lock);
    Value = value;
    FailedPasses = 0;
    AnyConfirmed = false;
    Reported = false;
    WritePassesLeft = passes;
    SetpointPending = true;
}

bool TSetpointWrite::Due(double& value)
{
    std::lock_guard lock(Lock);
    value = Value;
    return SetpointPending.load();
}

// The pass that finds no more left clears SetpointPending (and still wrote).
// Under the lock shared with the arming, so the end of one task never clears
// the next.
void TSetpointWrite::CountDown()
{
    if (WritePassesLeft.fetch_sub(1) <= 0)
        SetpointPending = false;
}

void TSetpointWrite::PassWithoutWrite()
{
    std::lock_guard lock(Lock);
    CountDown();
}

TSetpointWrite::TNews TSetpointWrite::PassWritten(bool confirmed)
{
    std::lock_guard lock(Lock);
    LastConfirmed = confirmed;
    if (!confirmed) {
        if (AnyConfirmed || ++FailedPasses != ReportAfterPasses)
            return TNews::None;
        Reported = true;
        Unreached = true;
        return TNews::Unreached;
    }
    CountDown();
    ++ConfirmedPasses;
    AnyConfirmed = true;
    Unreached = false;
    const bool late = Reported;
    Reported = false;
    return late ? TNews::ReachedLate : TNews::None;
}
