#pragma once
#include "TestDatabase.h"
#include "db/SqlWork.h"

#include <atomic>
#include <thread>

// Plays the GUI thread for tests whose code waits on it: runs the select
// timer (and, when asked, the work timer) every few milliseconds.
class TWorkPump {
public:
    explicit TWorkPump(TSqlWork& work, bool runWorkTimer = true, int intervalMs = 10);
    ~TWorkPump();
    TWorkPump(const TWorkPump&) = delete;
    TWorkPump& operator=(const TWorkPump&) = delete;

private:
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// Runs work timer ticks until the queue is empty (at most `maxTicks`).
void RunQueue(TSqlWork& work, int maxTicks = 20);

// Runs one work timer tick while another session of `db` kills the session
// `connectionId` half a second into it.
void TickKillingConnection(TSqlWork& work, const TTestDatabase& db, double connectionId);
