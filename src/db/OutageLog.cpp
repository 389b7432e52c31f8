#include "db/OutageLog.h"

#include "eventlog/Eventlog.h"

bool TOutageLog::Lost(const std::string& serverText)
{
    if (IsDown.exchange(true))
        return false;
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
