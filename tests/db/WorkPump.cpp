/*
 * Test helpers that tick a TSqlWork's timers in place of the GUI thread. TWorkPump ticks on its
 * own thread until destroyed, RunQueue ticks on the caller's thread until the queue is empty, and
 * TickKillingConnection runs one work tick while another session kills a connection.
 */
#include "WorkPump.h"

#include "db/SqlText.h"
#include "platform/Clock.h"

TWorkPump::TWorkPump(TSqlWork& work, bool runWorkTimer, int intervalMs)
{
    Thread = std::thread([this, &work, runWorkTimer, intervalMs] {
        while (!Stop.load()) {
            work.TimerMySQL_selectTimer(false);
            if (runWorkTimer)
                work.TimerMySQL_workTimer(false, false, 240);
            platform::Sleep(static_cast<std::uint32_t>(intervalMs));
        }
    });
}

TWorkPump::~TWorkPump()
{
    // Once the flag is set, the loop ends after its current sleep; join then waits for it.
    Stop.store(true);
    Thread.join();
}

void RunQueue(TSqlWork& work, int maxTicks)
{
    for (int i = 0; i < maxTicks && work.QueueCount() > 0; ++i)
        work.TimerMySQL_workTimer(false, false, 240);
}

void TickKillingConnection(TSqlWork& work, const TTestDatabase& db, double connectionId)
{
    // Started before the tick and joined after it, so the KILL falls inside the tick.
    std::thread killer([&] {
        platform::Sleep(500);
        TSqlConnection admin;
        db.Configure(admin);
        admin.Connect();
        admin.Execute("KILL " + FloatToSqlStr(connectionId));
    });
    work.TimerMySQL_workTimer(false, false, 240);
    killer.join();
}
