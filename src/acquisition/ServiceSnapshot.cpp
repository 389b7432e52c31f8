#include "acquisition/ServiceSnapshot.h"

#include "acquisition/ServiceParts.h"

TServiceSnapshot TakeSnapshot(const TServiceParts& parts, TPuFrame puFrame)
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
    for (std::size_t slot = 0; slot < s.LastPollTime.size(); ++slot) {
        s.LastPollTime[slot] = bus.LastPollTime[slot].load();
        s.PollErrors[slot] = bus.PollErrors[slot].load();
    }
    s.SetpointUnreached = bus.SetpointWrite.Unreached.load();
    const TSignalModel& model = parts.Signals;
    s.PuRows = FillValueGrid(puFrame == TPuFrame::Instant ? model.InstValues : model.AvgValues, model);
    s.EmulMoment = model.EmulValues.GetMoment();
    s.SpoolDepth = parts.Storage.Spool.Depth();
    s.ThreadFault = bus.Fault.Text();
    return s;
}
