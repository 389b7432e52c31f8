/*
 * Copies what the worker threads write (atomic counters, flags, frames) into a plain
 * TServiceSnapshot on the GUI thread. TakeShared fills the fields both the window and the metrics
 * read; TakeSnapshot adds the window's value grid, emulator moment, spool depth and bus fault, and
 * TakeMetricsSnapshot adds line tallies, signal readings, spool rows by kind, cycle bins,
 * connection, setpoint and event counts. Each atomic is loaded on its own, so fields taken
 * together need not come from one instant. State, StartFailure and CopyNote are not set here.
 */
#include "acquisition/ServiceSnapshot.h"

#include "acquisition/ServiceParts.h"
#include "db/ServerInUse.h"
#include "eventlog/Eventlog.h"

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
    // Bounded by the names too, so each index below is valid in SignalNames: with 12 active
    // signals and 10 names, 10 readings are taken; a negative count reserves nothing and reads
    // none.
    const int count = std::min<int>(model.ActiveCount(), static_cast<int>(model.SignalNames.size()));
    readings.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const double value = model.InstValues.Get(i);
        // Valid is false for NaN or an infinity, so a reading with no number keeps its name but is
        // marked unusable.
        readings.push_back({model.SignalNames[static_cast<std::size_t>(i)], value, std::isfinite(value)});
    }
    return readings;
}

// A moment the spool cannot read counts as now: no age rather than a wrong one.
double AgeSeconds(const std::string& moment, TDateTime now)
{
    TDateTimeParts parts;
    // Anything but six parsed numbers gives 0 seconds.
    if (std::sscanf(moment.c_str(), "%d-%d-%d %d:%d:%d", &parts.Year, &parts.Month, &parts.Day, &parts.Hour,
                    &parts.Minute, &parts.Second) != 6)
        return 0;
    // TDateTime counts days, so the difference times 86400 gives seconds: half a day old gives
    // 43200; a moment ahead of now gives 0, not a negative age.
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
    // One bin per bound in TCycleTimes::Bounds; each holds the count of cycles at or below that
    // bound.
    for (std::size_t i = 0; i < s.CyclesAtMost.size(); ++i)
        s.CyclesAtMost[i] = cycles.AtMost(i);
    s.CycleCountAll = cycles.Count();
    s.CycleSeconds = cycles.Sum();
}

// What only the metrics read: a scrape asks for it, the window's ticks do not.
void TakeMetricsPart(TServiceSnapshot& s, const TServiceParts& parts)
{
    const TBusState& bus = parts.Bus;
    const TServiceStorage& storage = parts.Storage;
    for (std::size_t line = 0; line < s.Lines.size(); ++line)
        s.Lines[line] = TakeLine(bus.LineCounters[line]);
    s.Readings = TakeReadings(parts.Signals);
    // Reading the spool takes its lock and may open its file; it changes no row.
    s.SpoolKinds = TakeSpoolKinds(const_cast<TSpool&>(storage.Spool), s.Now);
    s.LastStateStored = storage.SqlWork.LastStateStored();
    TakeCycles(s, storage.StateRecords.CyclePeriods);
    s.WorkConnected = storage.SQLConnectionWork.Connected();
    s.Outages = storage.SqlWork.Outages();
    s.ServerInUse = storage.SQLConnectionWork.ServerInUse();
    s.ServerChanges = ServerChanges();
    s.Setpoint = parts.Signals.SetpointPLSZ.load();
    s.SetpointConfirmed = bus.SetpointWrite.LastConfirmed.load();
    s.SetpointConfirmedWrites = bus.SetpointWrite.ConfirmedPasses.load();
    for (std::size_t level = 0; level < EventLevelCount; ++level)
        s.EventsByLevel[level] = EventsAdded(EventLevels[level]);
}

// What both the window and the metrics read.
TServiceSnapshot TakeShared(const TServiceParts& parts)
{
    TServiceSnapshot s;
    const TAcquisition& acquisition = parts.Acquisition;
    const TBusState& bus = parts.Bus;
    s.Now = Now();
    s.ControlRunFlag = acquisition.ControlRunFlag.load();
    s.CycleCount = acquisition.CycleCount.load();
    s.ErrorCount = acquisition.ErrorCount.load();
    s.RunStartTime = acquisition.RunStartTime.load();
    s.jumo_cycle_count = bus.jumo_cycle_count.load();
    s.itm22_cycle_count = bus.itm22_cycle_count.load();
    s.trm202_cycle_count = bus.trm202_cycle_count.load();
    // The three device slots, each with its last poll moment and its error count.
    for (std::size_t slot = 0; slot < s.LastPollTime.size(); ++slot) {
        s.LastPollTime[slot] = bus.LastPollTime[slot].load();
        s.PollErrors[slot] = bus.PollErrors[slot].load();
    }
    s.SetpointUnreached = bus.SetpointWrite.Unreached.load();
    return s;
}

}  // namespace

TServiceSnapshot TakeSnapshot(const TServiceParts& parts, TPuFrame puFrame)
{
    TServiceSnapshot s = TakeShared(parts);
    const TSignalModel& model = parts.Signals;
    // The frame the window asks for: the instantaneous values, or the averaged ones for Averaged.
    s.PuRows = FillValueGrid(puFrame == TPuFrame::Instant ? model.InstValues : model.AvgValues, model);
    s.EmulMoment = model.EmulValues.GetMoment();
    s.SpoolDepth = parts.Storage.Spool.Depth();
    s.ThreadFault = parts.Bus.Fault.Text();
    return s;
}

TServiceSnapshot TakeMetricsSnapshot(const TServiceParts& parts)
{
    TServiceSnapshot s = TakeShared(parts);
    // The shared fields first, then the metrics-only ones on top of them.
    TakeMetricsPart(s, parts);
    return s;
}
