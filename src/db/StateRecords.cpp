#include "db/StateRecords.h"

#include "db/RecordStatements.h"
#include "eventlog/Eventlog.h"
#include "platform/Clock.h"
#include "signals/SignalModel.h"

TStateRecords::TStateRecords(TSqlWork& work)
    : Work(work)
{
}

void TStateRecords::NormaliseStateRow()
{
    TSqlValue rows;
    const bool ok = Work.SelectValue("select count(*) Rez from last_state", rows);
    auto n = static_cast<long long>(SqlValueAsDouble(rows));
    if (ok && n > 1) {
        Work.QueueSQL("truncate last_state");
        platform::Sleep(SettleMs);
        n = 0;
    }
    if (ok && n < 1) {
        Work.QueueSQL("insert into last_state (RecMoment) VALUES( Now() )");
        platform::Sleep(SettleMs);
    }
    if (ok && n == 1)
        ReadPreviousStateMoment();
    // Until a count has been read the table may be empty; the next cycle asks again.
    StateRowReady.store(ok, std::memory_order_relaxed);
}

// Read before this process queues its first update of the row, so it is the
// end of the last run that stored (in the server's clock).
void TStateRecords::ReadPreviousStateMoment()
{
    TSqlValue moment;
    if (Work.SelectValue("select RecMoment Rez from last_state", moment))
        if (const auto* value = std::get_if<TSqlDateTime>(&moment))
            PreviousStateMoment = value->Value;
}

bool TStateRecords::UpdateStateRecord(const TSignalModel& model)
{
    TimeCycle();
    try {
        if (!StateRowReady.load(std::memory_order_relaxed))
            NormaliseStateRow();
        Work.QueueStateUpdate(BuildStateUpdate(model.SignalSet, model.SignalCount, model.InstValues));
        return true;
    } catch (const std::exception&) {
        AddEvent(TEventLevel::Error, "!!! Ошибка в функции UpdateStateRecord() !!!");
        return false;
    }
}

void TStateRecords::TimeCycle()
{
    const std::uint32_t tick = platform::TickCount();
    if (PreviousUpdateTick != 0)
        CyclePeriods.Observe((tick - PreviousUpdateTick) / 1000.0);
    PreviousUpdateTick = tick == 0 ? 1 : tick;
}

bool TStateRecords::Update_PAF_record(const TSignalModel& model)
{
    try {
        const TDateTime now = Now();
        const std::string statement = BuildPeriodReplace(model.SignalSet, model.SignalCount, model.AvgValues, now);
        // REPLACE stores a minute's row as often as it runs.
        const std::string minute = MinuteMoment(now);
        if (Work.QueueKept({MinuteRowKind, minute, statement, statement})) {
            LossTold = false;
            return true;
        }
        // Told once per run of losses: the row of every second would flood the log.
        if (!std::exchange(LossTold, true))
            AddEvent(TEventLevel::Error, "*** Минутная запись pu_data потеряна: " + minute + " ***");
        return false;
    } catch (const std::exception&) {
        AddEvent(TEventLevel::Error, "!!! Ошибка в функции Update_PAF_record() !!!");
        return false;
    }
}
