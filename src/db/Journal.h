#pragma once
#include "db/SqlWork.h"
#include "eventlog/DateTime.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The operator journal (table control_log): one queued row per traceable
// event. Any thread.
class TJournal {
public:
    // The moment a row is made at: the server's time for the service's journal.
    using TClock = std::function<TDateTime()>;

    explicit TJournal(TSqlWork& work, TClock clock = [] { return Now(); });

    // The kind of the rows the service writes of itself.
    static constexpr const char* ServiceKind = "СЛУЖБА ПРИЕМА";

    // Queues the row, a row kept through an outage; false for an empty text
    // or when the row was lost (told at error level). An empty kind is
    // stored as NULL.
    bool WriteJournal(const std::string& text, const std::string& kind);

    // The statement of one row made at `moment` with number `npp`.
    static std::string JournalStatement(TDateTime moment, std::int32_t npp,
                                        const std::string& text, const std::string& kind);
    // The same row stored later: inserted only where no row with its moment,
    // number and text is found, since control_log has no key of its own.
    static std::string JournalReplay(TDateTime moment, std::int32_t npp, const std::string& text,
                                     const std::string& kind);

private:
    // Row number within the second: the millisecond, raised by one when it
    // repeats the previous row's within the same 1/1000 day.
    std::int32_t NextNPP(TDateTime now);

    TSqlWork& Work;
    const TClock Clock;
    std::mutex NumberLock;
    TDateTime LastJournalTime;
    std::int32_t LastJournalNPP = 0;
};
