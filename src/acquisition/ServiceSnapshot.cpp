#include "acquisition/ServiceSnapshot.h"

#include "acquisition/ReceptionService.h"
#include "db/ServerInUse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

TLineTally TakeLine(const TLineCounters& line)
{
    return {line.Exchanges.load(), line.Failed.load(), line.CrcFailures.load(), line.Timeouts.load(),
            line.Open.load()};
}

std::vector<TSignalReading> TakeReadings(const TSignalModel& model)
{
    std::vector<TSignalReading> readings;
    const int count = std::min<int>(model.ActiveCount(), static_cast<int>(model.SignalNames.size()));
    for (int i = 0; i < count; ++i) {
        const double value = model.InstValues.Get(i);
        readings.push_back({model.SignalNames[static_cast<std::size_t>(i)], value, std::isfinite(value)});
    }
    return readings;
}

// A moment the spool cannot read counts as now: no age rather than a wrong one.
double AgeSeconds(const std::string& moment, TDateTime now)
{
    TDateTimeParts parts;
    if (std::sscanf(moment.c_str(), "%d-%d-%d %d:%d:%d", &parts.Year, &parts.Month, &parts.Day, &parts.Hour,
                    &parts.Minute, &parts.Second) != 6)
        return 0;
    return std::max(0.0, (now - EncodeDateTime(parts)) * 86400);
}

std::vector<TSpoolTally> TakeSpoolKinds(TSpool& spool, TDateTime now)
{
    std::vector<TSpoolTally> tallies;
    for (const TSpoolKind& kind : spool.Kinds())
        tallies.push_back({kind.Kind, kind.Rows, AgeSeconds(kind.OldestMoment, now)});
    return tallies;
}

void TakeCycles(TServiceSnapshot& s, const TCycleTimes& cycles)
{
    for (std::size_t i = 0; i < s.CyclesAtMost.size(); ++i)
        s.CyclesAtMost[i] = cycles.AtMost(i);
    s.CycleCountAll = cycles.Count();
    s.CycleSeconds = cycles.Sum();
}

// What the metrics read beside the window's values.
void TakeMetricsPart(TServiceSnapshot& s, const TReceptionService& service)
{
    const TBusState& bus = service.Bus;
    for (std::size_t line = 0; line < s.Lines.size(); ++line)
        s.Lines[line] = TakeLine(bus.LineCounters[line]);
    s.Readings = TakeReadings(service.Signals);
    // Reading the spool takes its lock and may open its file; it changes no row.
    s.SpoolKinds = TakeSpoolKinds(const_cast<TSpool&>(service.Spool), s.Now);
    s.LastStateStored = service.SqlWork.LastStateStored();
    TakeCycles(s, service.StateRecords.CyclePeriods);
    s.WorkConnected = service.SQLConnectionWork.Connected();
    s.Outages = service.SqlWork.Outages();
    s.ServerInUse = service.SQLConnectionWork.ServerInUse();
    s.ServerChanges = ServerChanges();
    s.Setpoint = service.Signals.SetpointPLSZ.load();
    s.SetpointConfirmed = bus.SetpointWrite.LastConfirmed.load();
    s.SetpointConfirmedWrites = bus.SetpointWrite.ConfirmedPasses.load();
    for (std::size_t level = 0; level < EventLevelCount; ++level)
        s.EventsByLevel[level] = EventsAdded(EventLevels[level]);
}

}  // namespace

TServiceSnapshot TakeSnapshot(const TReceptionService& service, TPuFrame puFrame)
{
    TServiceSnapshot s;
    const TAcquisition& acquisition = service.Acquisition;
    const TBusState& bus = service.Bus;
    s.Now = Now();
    s.ControlRunFlag = acquisition.ControlRunFlag.load();
    s.CycleCount = acquisition.CycleCount.load();
    s.ErrorCount = acquisition.ErrorCount.load();
    s.RunStartTime = acquisition.RunStartTime.load();
    s.jumo_cycle_count = bus.jumo_cycle_count.load();
    s.itm22_cycle_count = bus.itm22_cycle_count.load();
    s.trm202_cycle_count = bus.trm202_cycle_count.load();
    for (std::size_t slot = 0; slot < s.LastPollTime.size(); ++slot) {
        s.LastPollTime[slot] = bus.LastPollTime[slot].load();
        s.PollErrors[slot] = bus.PollErrors[slot].load();
    }
    s.SetpointUnreached = bus.SetpointWrite.Unreached.load();
    const TSignalModel& model = service.Signals;
    s.PuRows = FillValueGrid(puFrame == TPuFrame::Instant ? model.InstValues : model.AvgValues, model);
    s.EmulMoment = model.EmulValues.GetMoment();
    s.SpoolDepth = service.Spool.Depth();
    TakeMetricsPart(s, service);
    return s;
}
