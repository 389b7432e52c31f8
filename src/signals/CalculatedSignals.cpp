#include "signals/CalculatedSignals.h"

#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"
#include "signals/Calibration.h"
#include "signals/Flyaverage.h"

#include <cmath>

namespace {

bool IsAveraged(const TSignalSet& signal)
{
    return !signal.SignalName.empty() && SameText(signal.Direction, "READ") &&
           !SameText(signal.SignalName, "G_1T1");
}

// Feeds every averaged signal's instantaneous value to its averager once.
// A missing averager, or a value that is not finite (it would spoil the
// running sum for good), is a fault.
bool AverageSignals(TSignalModel& model)
{
    const int count = model.ActiveCount();
    for (int i = 0; i < count; ++i) {
        if (!IsAveraged(model.SignalSet[static_cast<std::size_t>(i)]))
            continue;
        TFlyAverage* averager = model.Averagers[static_cast<std::size_t>(i)].get();
        const double value = model.InstValues.Get(i);
        if (!averager || !std::isfinite(value))
            return false;
        averager->SetNewData(value);
        averager->SetAccepted(true);
        model.AvgValues.Set(i, averager->GetAverage());
    }
    return true;
}

// "G_1T1" is left out of the averaging and takes its instantaneous value
// too: otherwise its period record would always hold 0.
void CopyUnsmoothed(TSignalModel& model)
{
    for (const char* name : {"G2", "G23", "G41", "G_1T1"}) {
        const int i = model.SignalIndex(name);
        model.AvgValues.Set(i, model.InstValues.Get(i));
    }
}

void ComputeFlags(TSignalModel& model)
{
    const double p = model.AvgValues.Get(model.SignalIndex("PLS"));
    const double rab = RabFlag(p, model.MinPLS.load(std::memory_order_relaxed));
    model.RabValue.store(rab, std::memory_order_relaxed);
    model.AvgValues.Set(model.SignalIndex("RAB"), rab);

    const double t = model.AvgValues.Get(model.SignalIndex("TNK23"));
    const double rn = t > 0 && rab == 1 ? 1.0 : 0.0;
    model.RnValue.store(rn, std::memory_order_relaxed);
    model.AvgValues.Set(model.SignalIndex("RN"), rn);
}

void PlaceSetpoint(TSignalModel& model)
{
    const double setpoint = model.SetpointPLSZ.load(std::memory_order_relaxed);
    const int i = model.SignalIndex("_PLSZ");
    model.AvgValues.Set(i, setpoint);
    model.InstValues.Set(i, setpoint);
    model.OutValues.Set(i, setpoint);
}

}  // namespace

bool CalcWorks(TSignalModel& model)
{
    if (!AverageSignals(model)) {
        AddEvent(TEventLevel::Error, "!!! Ошибка в функции CalcWorks() !!!");
        return false;
    }
    CopyUnsmoothed(model);
    ComputeFlags(model);
    PlaceSetpoint(model);
    model.AvgValues.SetMoment(Now());
    return true;
}
