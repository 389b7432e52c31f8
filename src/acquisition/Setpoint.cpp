#include "acquisition/Setpoint.h"

#include "db/Journal.h"
#include "db/ServerClock.h"
#include "db/SqlConnection.h"
#include "db/SqlText.h"
#include "db/SqlWork.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"
#include "fieldbus/BusState.h"
#include "signals/SignalModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr double SecondsPerDay = 86400;

// The controllers take a single-precision value.
bool ValidSetpoint(double value)
{
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

// The setpoint of a row as a number and as the row gave it. A text column is
// read strictly: a text that is not a number whole is no setpoint (never 0).
bool RowSetpoint(const TSqlValue& value, double& setpoint, std::string& given)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        given = *text;
        const char* end = text->data() + text->size();
        const auto [at, error] = std::from_chars(text->data(), end, setpoint);
        return error == std::errc() && at == end && ValidSetpoint(setpoint);
    }
    setpoint = SqlValueAsDouble(value);
    given = FloatToText(setpoint);
    return ValidSetpoint(setpoint);
}

}  // namespace

TSetpointTask::TSetpointTask(TSqlWork& work, TJournal& journal, TSignalModel& signals,
                             TBusState& bus, const std::atomic<int>& maxWriteCount, TServerClock& clock)
    : ControlTime(clock.HostNow()), Work(work), Journal(journal), Signals(signals), Bus(bus),
      MaxWriteCount(maxWriteCount), Clock(clock), StartMs(clock.MonotonicMs())
{
    Bus.JournalSetpointNews = [this](const std::string& text) { Journal.WriteJournal(text, TJournal::ServiceKind); };
}

std::string TSetpointTask::InsertStatement(double setpoint)
{
    return "insert into control_vector\r\n(RecMoment, UserName, _PLSZ) VALUES ( Now(), USER(), " +
           FloatToSqlStr(setpoint) + ")";
}

// Rows count in the server's time: one dated ahead of the server's clock is
// taken once that time has come, so it never holds back the rows before it.
bool TSetpointTask::ReadSetpoint()
{
    TSqlValue newest;
    if (!Work.SelectValue("select CAST( IFNULL( max(RecMoment), '2007-01-01 01:01:01')  AS "
                          "DATETIME) Rez from control_vector where RecMoment <= NOW()",
                          newest))
        return false;
    const auto* moment = std::get_if<TSqlDateTime>(&newest);
    if (moment == nullptr || moment->Value <= ControlTime.load())
        return true;
    const std::string where =
        "where RecMoment='" + FormatDateTime("yyyy-mm-dd hh:nn:ss", moment->Value) + "'";
    TSqlValue user, value;
    if (!Work.SelectValue("select UserName as Rez from control_vector " + where, user))
        return false;
    if (!Work.SelectValue("select _PLSZ as Rez from control_vector " + where, value))
        return false;
    ControlTime = moment->Value;
    const auto* userName = std::get_if<std::string>(&user);
    Take(value, userName ? *userName : std::string());
    return true;
}

void TSetpointTask::TakeRowsSince(TDateTime lastStored)
{
    ControlTime = std::min(ControlTime.load(), lastStored - UnwatchedMargin);
}

// NOW() dates a row in whole seconds: one inserted in the start's second,
// after the start, carries a moment before it.
bool TSetpointTask::PlaceStart()
{
    if (StartPlaced)
        return true;
    if (!Clock.Known() && !Clock.Measure(Work))
        return false;
    ControlTime = (std::floor(Clock.At(StartMs) * SecondsPerDay) - 0.5) / SecondsPerDay;
    StartPlaced = true;
    return true;
}

void TSetpointTask::Take(const TSqlValue& value, const std::string& user)
{
    std::string message = "Новое задание:";
    if (!IsNull(value)) {
        double setpoint = 0;
        std::string given;
        if (!RowSetpoint(value, setpoint, given)) {
            const std::string refusal = "Задание отклонено: Плотность=" + given +
                                        " не является числом одинарной точности";
            AddEvent(TEventLevel::Warning, refusal + " (" + user + ")");
            Journal.WriteJournal(refusal, user);
            return;
        }
        Signals.SetpointPLSZ = setpoint;
        Bus.SetpointWrite.Arm(setpoint, MaxWriteCount.load());
        message += " Плотность=" + FloatToText(setpoint);
    }
    Journal.WriteJournal(message, user);
}

bool TSetpointTask::ShowSetpoint(TView& view)
{
    // Not "later than": the first cycle may move ControlTime back to the
    // previous run's end (TakeRowsSince).
    const TDateTime current = ControlTime.load();
    if (current == ShownControlTime)
        return false;
    ShownControlTime = current;
    view.TimeText = FormatDateTime("dd.mm.yyyy hh:nn:ss", current);
    view.ValueText = FormatDecimals(Signals.SetpointPLSZ.load(), 2);
    return true;
}

std::string TSetpointTask::SetNewSetpoint(TSqlConnection& userConnection, const std::string& text)
{
    double setpoint = 0;
    if (!TextToFloat(text, setpoint) || !ValidSetpoint(setpoint))
        return "Правильно вводите числа.";
    userConnection.Execute(InsertStatement(setpoint));
    // Only a stored task changes the setpoint: otherwise a running write could
    // send the controllers a value that no row and no journal entry records.
    Signals.SetpointPLSZ = setpoint;
    Journal.WriteJournal("Новое задание: Плотность=" + FloatToText(setpoint), TJournal::ServiceKind);
    return {};
}
