#include "db/OutageLog.h"

#include "eventlog/Eventlog.h"

bool TOutageLog::Lost(const std::string& serverText)
{
    std::lock_guard lock(ReasonsLock);
    const bool first = !IsDown.exchange(true);
    if (first)
        Reasons.clear();
    const bool untold = Reasons.insert(serverText).second;
    if (!first) {
        if (untold)
            AddEvent("Подключение к MySQL серверу не удаётся: " + serverText + ".", 0);
        return false;
    }
    ReplayToTell = true;
    AddEvent("Потеряна связь с MySQL сервером: " + serverText + ". Записи сохраняются в буфер.", 0);
    return true;
}

void TOutageLog::Resumed(std::int64_t kept)
{
    if (IsDown.exchange(false))
        AddEvent("Связь с MySQL сервером восстановлена. Сохранено записей в буфере: " + std::to_string(kept) + ".", 0);
}

void TOutageLog::Replayed(std::int64_t written)
{
    if (ReplayToTell.exchange(false))
        AddEvent("Записи из буфера переданы в базу: " + std::to_string(written) + ".", 0);
}
