#pragma once
#include "db/Journal.h"
#include "db/ServerClock.h"
#include "db/Spool.h"
#include "db/SqlConnection.h"
#include "db/SqlWork.h"
#include "db/StateRecords.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <filesystem>

class TConfig;

// Everything the service stores through: both connections, the spool, the
// statement queue and the rows built on it, and the timers of the GUI thread
// that serve the queue. The user connection serves start-up work and the
// window's commands, the work connection the timers and the control thread.
class TServiceStorage : public QObject {
public:
    TServiceStorage(const TConfig& config, const std::filesystem::path& spoolPath);

    TSqlConnection SQLConnectionUser;
    TSqlConnection SQLConnectionWork;
    // Minute and journal rows that could not reach the server, replayed by
    // the work timer.
    TSpool Spool;
    TSqlWork SqlWork{SQLConnectionWork, &Spool};
    // The time of every row the service dates itself, read at each
    // connection of the work connection.
    TServerClock ServerClock;
    TJournal Journal{SqlWork, [this] { return ServerClock.Now(); }};
    TStateRecords StateRecords{SqlWork, ServerClock};

    // Opens the spool an earlier run left.
    void OpenSpool() { SqlWork.OpenSpool(); }
    // The exit is confirmed: the timers stop working.
    void SetClosing(bool closing) { CloseFlag = closing; }
    bool Closing() const { return CloseFlag.load(); }
    // The exit's last step: the queue flushed, both connections closed.
    void Close();
    // Serves the SELECT a control cycle may be waiting for, when the GUI
    // thread waits for that cycle to end.
    void ServeSelects() { SqlWork.TimerMySQL_selectTimer(false); }

private:
    void WorkTick();

    const TConfig& Config;
    std::atomic<bool> CloseFlag{false};
    QTimer TimerMySQL_work;
    QTimer TimerMySQL_select;
};
