/*
 * Builds and queues operator journal rows. Each row gets the clock's moment and a number from
 * NextNPP, then a plain insert for now and a guarded insert for a later replay. Both go to the
 * work queue together as one kept row. A row that cannot be queued, or any exception on the way,
 * is reported to the event log and gives false.
 */
#include "db/Journal.h"

#include "db/SqlText.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"

#include <cmath>
#include <utility>

namespace {

// The day count in units of 1/1000 day; nearbyint rounds halves to even.
double ThousandthOfDay(TDateTime t)
{
    return std::nearbyint(t * 1000.0);
}

}  // namespace

TJournal::TJournal(TSqlWork& work, TClock clock)
    : Work(work), Clock(std::move(clock)), LastJournalTime(Clock())
{
}

std::int32_t TJournal::NextNPP(TDateTime now)
{
    std::int32_t npp = DecodeDateTime(now).Millisecond;
    std::lock_guard lock(NumberLock);
    // Two rows in one 1/1000 day with the same millisecond would be the same row to a replay's
    // check: two rows at millisecond 417 get 417 and 418.
    if (ThousandthOfDay(now) == ThousandthOfDay(LastJournalTime) && npp == LastJournalNPP)
        ++npp;
    // The lock covers both the compare and this update, so two threads cannot take the same number
    // from the same previous row.
    LastJournalNPP = npp;
    LastJournalTime = now;
    return npp;
}

std::string TJournal::JournalStatement(TDateTime moment, std::int32_t npp, const std::string& text,
                                       const std::string& kind)
{
    return "insert into control_log (RecMoment, NPP, MessageText, MessageKind) VALUES('" +
           FormatDateTime("yyyy-mm-dd hh:nn:ss", moment) + "', " + FloatToSqlStr(npp) + ", " +
           SqlQuote(text) + ", " + SqlQuote(kind) + ")";
}

std::string TJournal::JournalReplay(TDateTime moment, std::int32_t npp, const std::string& text,
                                   const std::string& kind)
{
    const std::string at = SqlQuote(FormatDateTime("yyyy-mm-dd hh:nn:ss", moment));
    const std::string number = FloatToSqlStr(npp);
    // Selecting from dual behind a not-exists check turns the insert into nothing when an equal
    // row is already stored.
    return "insert into control_log (RecMoment, NPP, MessageText, MessageKind) select " + at + ", " + number +
           ", " + SqlQuote(text) + ", " + SqlQuote(kind) +
           " from dual where not exists (select 1 from control_log where RecMoment=" + at + " and NPP=" + number +
           " and MessageText=" + SqlQuote(text) + ")";
}

bool TJournal::WriteJournal(const std::string& text, const std::string& kind)
{
    if (text.empty())
        return false;
    try {
        const TDateTime now = Clock();
        const std::int32_t npp = NextNPP(now);
        if (Work.QueueKept({JournalRowKind, FormatDateTime("yyyy-mm-dd hh:nn:ss", now),
                            JournalStatement(now, npp, text, kind), JournalReplay(now, npp, text, kind)}))
            return true;
        // The text goes into the event log so the lost row can still be read there.
        AddEvent(TEventLevel::Error, "*** Запись журнала потеряна: " + text + " ***");
        return false;
    } catch (const std::exception&) {
        AddEvent(TEventLevel::Error, "*** Ошибка добавления записи в журнал. ***");
        return false;
    }
}
