#include "db/Journal.h"

#include "db/SqlText.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"

#include <cmath>

namespace {

// The day count in units of 1/1000 day; nearbyint rounds halves to even.
double ThousandthOfDay(TDateTime t)
{
    return std::nearbyint(t * 1000.0);
}

}  // namespace

TJournal::TJournal(TSqlWork& work, TClock clock)
    : Work(work), Clock(clock), LastJournalTime(clock())
{
}

std::int32_t TJournal::NextNPP(TDateTime now)
{
    std::int32_t npp = DecodeDateTime(now).Millisecond;
    std::lock_guard lock(NumberLock);
    if (ThousandthOfDay(now) == ThousandthOfDay(LastJournalTime) && npp == LastJournalNPP)
        ++npp;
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

bool TJournal::WriteJournal(const std::string& text, const std::string& kind)
{
    if (text.empty())
        return false;
    try {
        const TDateTime now = Clock();
        Work.QueueSQL(JournalStatement(now, NextNPP(now), text, kind));
        return true;
    } catch (const std::exception&) {
        AddEvent("*** Ошибка добавления записи в журнал. ***", 0);
        return false;
    }
}
