#pragma once
#include "eventlog/DateTime.h"

#include <optional>

// The day the event log is at. It follows the host's date forward; a clock
// set back over midnight (by less than a day) leaves it at the newer day, so
// the day before's file is not written again and the day does not change
// twice. A date further back is a clock put right, and is followed.
class TLogDay {
public:
    // The day (whole days of TDateTime) that `now` belongs to in the log.
    int Follow(TDateTime now);
    // True when Follow(now) gives another day than the call before.
    bool Changes(TDateTime now);

private:
    std::optional<int> Day;
};
