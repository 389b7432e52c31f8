#include "acquisition/Setpoint.h"

#include "db/Journal.h"
#include "db/SqlConnection.h"
#include "db/SqlText.h"
#include "db/SqlWork.h"
#include "eventlog/Utils.h"
#include "fieldbus/BusState.h"
#include "signals/SignalModel.h"

#include <cmath>
#include <limits>


TSetpointTask::TSetpointTask(TSqlWork& work, TJournal& journal, TSignalModel& signals,
                             TBusState& bus, const std::atomic<int>& maxWriteCount)
    : ControlTime(Now()), Work(work), Journal(journal), Signals(signals), Bus(bus),
      MaxWriteCount(maxWriteCount)
{
}

std::string TSetpointTask::InsertStatement(double setpoint)
{
    return "insert into control_vector\r\n(RecMoment, UserName, _PLSZ) VALUES ( Now(), USER(), " +
           FloatToSqlStr(setpoint) + ")";
}

bool TSetpointTask::ReadSetpoint()
{
    TSqlValue newest;
    if (!Work.SelectValue("select CAST( IFNULL( max(RecMoment), '2007-01-01 01:01:01')  AS "
                          "DATETIME) Rez from control_vector",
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
    std::string message = "Новое задание:";
    if (!IsNull(value)) {
        const double setpoint = SqlValueAsDouble(value);
        Arm(setpoint);
        message += " Плотность=" + FloatToText(setpoint);
    }
    ControlTime = moment->Value;
    const auto* userName = std::get_if<std::string>(&user);
    Journal.WriteJournal(message, userName ? *userName : std::string());
    return true;
}

// The output slot is set before the write is armed, so bus thread A's first
// write pass, which may come before the next cycle's CalcWorks, writes the new
// setpoint rather than the one before it.
void TSetpointTask::Arm(double setpoint)
{
    Signals.SetpointPLSZ = setpoint;
    Signals.OutValues.Set(Signals.SignalIndex("_PLSZ"), setpoint);
    Bus.ArmSetpointWrite(MaxWriteCount.load());
}

bool TSetpointTask::ShowSetpoint(TView& view)
{
    const TDateTime current = ControlTime.load();
    if (current <= ShownControlTime)
        return false;
    ShownControlTime = current;
    view.TimeText = FormatDateTime("dd.mm.yyyy hh:nn:ss", current);
    view.ValueText = FormatDecimals(Signals.SetpointPLSZ.load(), 2);
    return true;
}

std::string TSetpointTask::SetNewSetpoint(TSqlConnection& userConnection, const std::string& text)
{
    double setpoint = 0;
    // The controllers take a single-precision value.
    if (!TextToFloat(text, setpoint) || !std::isfinite(setpoint) ||
        std::fabs(setpoint) > std::numeric_limits<float>::max())
        return "Правильно вводите числа.";
    userConnection.Execute(InsertStatement(setpoint));
    // Only a stored task changes the setpoint: otherwise a running write could
    // send the controllers a value that no row and no journal entry records.
    Signals.SetpointPLSZ = setpoint;
    Journal.WriteJournal("Новое задание: Плотность=" + FloatToText(setpoint), TJournal::ServiceKind);
    return {};
}
