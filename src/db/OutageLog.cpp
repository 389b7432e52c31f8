/*
 * Tracks one database outage at a time. Lost starts it and gathers distinct reasons under
 * ReasonsLock, Resumed ends it, and Replayed reports the replay that Lost or ExpectReplay armed.
 * The atomic exchanges let each report happen once even when threads race.
 */
#include "db/OutageLog.h"

#include "eventlog/Eventlog.h"

bool TOutageLog::Lost(const std::string& serverText)
{
    std::lock_guard lock(ReasonsLock);
    // Only the call that flips IsDown clears the reasons, so a reason told in an earlier outage is
    // told again.
    const bool first = !IsDown.exchange(true);
    if (first)
        Reasons.clear();
    const bool untold = Reasons.insert(serverText).second;
    if (!first) {
        if (untold)
            AddEvent(TEventLevel::Warning, "Подключение к MySQL серверу не удаётся: " + serverText + ".");
        return false;
    }
    ++Outages;
    ReplayToTell = true;
    AddEvent(TEventLevel::Warning, "Потеряна связь с MySQL сервером: " + serverText + ". Записи сохраняются в буфер.");
    return true;
}

void TOutageLog::Resumed(std::int64_t kept)
{
    if (IsDown.exchange(false))
        AddEvent(TEventLevel::Notice, "Связь с MySQL сервером восстановлена. Сохранено записей в буфере: " + std::to_string(kept) + ".");
}

void TOutageLog::Replayed(std::int64_t written)
{
    if (ReplayToTell.exchange(false))
        AddEvent(TEventLevel::Notice, "Записи из буфера переданы в базу: " + std::to_string(written) + ".");
}
