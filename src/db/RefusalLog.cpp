/*
 * Keeps the refusal each statement kind currently meets. Refused logs only when no kind already
 * holds the same code and text. Stored clears a kind and announces recovery when it was the last
 * refused one.
 */
#include "db/RefusalLog.h"

#include "db/SqlText.h"
#include "eventlog/Eventlog.h"

#include <algorithm>

void TRefusalLog::Refused(const std::string& what, unsigned code, const std::string& message,
                          const std::string& statement, bool kept)
{
    const std::string refusal = std::to_string(code) + " " + message;
    {
        std::lock_guard lock(Lock);
        // This check runs before this kind's entry is overwritten, so a kind refused again in the
        // same way stays quiet.
        const bool told = std::any_of(Current.begin(), Current.end(),
                                      [&](const auto& current) { return current.second == refusal; });
        Current[what] = refusal;
        if (told)
            return;
    }
    if (kept) {
        AddEvent(TEventLevel::Warning, "Сервер MySQL отказал: " + refusal + ". Записи сохраняются в буфер.");
        return;
    }
    AddEvent(TEventLevel::Error, "Сервер MySQL отказал: " + refusal + ".");
    AddEvent(TEventLevel::Error, "*** SQL error: " + SqlQuote(statement));
}

void TRefusalLog::Stored(const std::string& what)
{
    {
        std::lock_guard lock(Lock);
        // A kind that had no refusal changes nothing, and the notice comes only when removing it
        // empties the map.
        if (Current.erase(what) == 0 || !Current.empty())
            return;
    }
    AddEvent(TEventLevel::Notice, "Сервер MySQL снова выполняет запросы службы.");
}
