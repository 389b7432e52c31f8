#include "db/StateRecords.h"

#include "db/RecordStatements.h"
#include "eventlog/Eventlog.h"
#include "platform/Clock.h"
#include "signals/SignalModel.h"

TStateRecords::TStateRecords(TSqlWork& work, const TServerClock& clock)
    : Work(work), Clock(clock)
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
        const TDateTime now = Clock.Now();
        const std::string minute = MinuteMoment(now);
        if (MinuteIsPast(now, minute))
            return true;
        const std::string statement = BuildPeriodReplace(model.SignalSet, model.SignalCount, model.AvgValues, now);
        // REPLACE stores a minute's row as often as it runs.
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

// Moments of one format compare as texts. A clock read again after a
// reconnection may land a little before the last row's moment: only a
// step beyond the clocks' jitter is told.
bool TStateRecords::MinuteIsPast(TDateTime now, const std::string& minute)
{
    if (minute >= NewestMinute) {
        NewestMinute = minute;
        NewestTime = now;
        StepTold = false;
        return false;
    }
    if ((NewestTime - now) * 86400.0 > TServerClock::StepLimitSeconds && !std::exchange(StepTold, true))
        AddEvent(TEventLevel::Warning, "Время отошло назад: " + ClockText(now) + " после " + ClockText(NewestTime) +
                                           ". Минутные записи не пишутся, пока время не дойдет до " +
                                           NewestMinute + "; записанные прежде не перезаписываются.");
    return true;
}
