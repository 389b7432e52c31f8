#include "acquisition/ServiceStorage.h"

#include "config/Config.h"
#include "eventlog/Eventlog.h"

namespace {

// No statement of the work connection holds the event loop longer than
// this; one that does counts as a lost connection, and its row is kept.
constexpr unsigned WorkIoTimeoutS = 3;
// A reconnection to a server that does not even refuse ends this soon, so
// that the cycles (and their rows) go on meanwhile.
constexpr unsigned WorkConnectTimeoutS = 3;
// The window's connection (the start-up attempts, a command after a server
// restart) waits this long for each server to greet it: a hung server must
// not hold the start-up or a command for a minute.
constexpr unsigned UserConnectTimeoutS = 3;
constexpr int SqlTimerMs = 100;

}  // namespace

TServiceStorage::TServiceStorage(const TConfig& config, const std::filesystem::path& spoolPath)
    : Spool(spoolPath), Config(config)
{
    SQLConnectionWork.SetTimeouts(WorkConnectTimeoutS, WorkIoTimeoutS);
    SQLConnectionUser.SetTimeouts(UserConnectTimeoutS, 0);
    TimerMySQL_work.setInterval(SqlTimerMs);
    connect(&TimerMySQL_work, &QTimer::timeout, this, [this] { WorkTick(); });
    TimerMySQL_work.start();
    TimerMySQL_select.setInterval(SqlTimerMs);
    connect(&TimerMySQL_select, &QTimer::timeout, this,
            [this] { SqlWork.TimerMySQL_selectTimer(CloseFlag.load()); });
    TimerMySQL_select.start();
}

void TServiceStorage::WorkTick()
{
    SqlWork.TimerMySQL_workTimer(CloseFlag.load(), Config.AutoCleanFlag, Config.DatabaseSize);
}

void TServiceStorage::Close()
{
    SqlWork.FlushQueue();
    if (const std::int64_t lost = Spool.Held(); lost > 0)
        AddEvent(TEventLevel::Error, "*** Записи, не принятые ни сервером, ни файлом буфера, потеряны при выходе: " +
                                         std::to_string(lost) + " ***");
    SQLConnectionUser.Disconnect();
    SQLConnectionWork.Disconnect();
}
