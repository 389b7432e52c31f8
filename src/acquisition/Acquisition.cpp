#include "acquisition/Acquisition.h"

#include "acquisition/ReceptionService.h"
#include "platform/Beep.h"
#include "platform/ServiceNotify.h"
#include "platform/Thread.h"
#include "signals/CalculatedSignals.h"
#include "signals/Calibration.h"

namespace {

constexpr double FreshLimitDays = 5.0 / 86400.0;
// A bus thread leaves its pass after the exchange in progress; the ports are
// closed only once both threads have left their loops.
constexpr int BusThreadWaitSlices = 3000;
constexpr std::uint32_t BusThreadWaitSliceMs = 20;

}  // namespace

TAcquisition::TAcquisition(TReceptionService& service)
    : Service(service)
{
}

bool TAcquisition::StartAcquisition()
{
    if (ThreadsRunning()) {
        if (Service.Bus.StopFlag.load())
            StartPending = true;
        Wanted = true;
        return true;
    }
    StartPending = false;
    try {
        Service.SQLConnectionUser.SelectValue("select count(*) as Rez from pu_data", "Rez");
        Service.Bus.StopFlag = false;
        Ports = {Service.Config.JUMO_PortName, Service.Config.TRM_PortName};
        if (!platform::StartFlaggedThread(ControlRunFlag, [this] { ControlThreadEntry(); }, StackSize))
            return false;
        Wanted = true;
        ServerLoss = false;
        return true;
    } catch (...) {
        return false;
    }
}

bool TAcquisition::ThreadsRunning() const
{
    const TBusState& bus = Service.Bus;
    return ControlRunFlag.load() || bus.JumoRunFlag.load() || bus.TrmRunFlag.load();
}

void TAcquisition::StartIfPending()
{
    if (StartPending && !ThreadsRunning())
        StartAcquisition();
}

void TAcquisition::RequestStop()
{
    Service.Bus.StopFlag = true;
    StartPending = false;
    Wanted = false;
}

void TAcquisition::WriteEndRowOnce()
{
    if (EndRowDue.exchange(false))
        Service.WriteJournal("<<< Поток управления остановлен. >>>", TJournal::ServiceKind);
}

int TAcquisition::ControlThreadEntry()
{
    return platform::RunGuarded([this] { ControlLoop(); });
}

void TAcquisition::ControlLoop()
{
    StartUp();
    while (!Service.Bus.StopFlag.load()) {
        platform::NotifyWatchdog();
        const std::uint32_t start = platform::TickCount();
        if (!Service.SQLConnectionWork.Connected() && !ReconnectPass())
            break;
        CyclePass(start);
    }
    End();
}

void TAcquisition::StartUp()
{
    TBusState& bus = Service.Bus;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        bus.LastPollTime[slot] = 0;
        bus.PollErrors[slot] = 0;
    }
    ErrorCount = 0;
    Service.SQLConnectionWork.SetParams(Service.SQLConnectionUser.Params());
    ConnectWork();
    Service.WriteJournal(">>> Запуск потока управления. <<<", TJournal::ServiceKind);
    EndRowDue = true;
    Service.LoadSetupConstants();
    OpenLine(true);
    OpenLine(false);
    platform::RaiseThreadPriority(platform::ThreadPriority::TimeCritical);
    RunStartTime = Now();
    Service.Signals.ClearValues();
    Service.Signals.ResetAverages(Service.Config.AverageLen);
    CycleCount = 0;
    Service.BusThreads.StartJumoThread();
    Service.BusThreads.StartTrmThread();
}

void TAcquisition::ConnectWork()
{
    std::string failure;
    for (int attempt = 0; attempt < WorkConnectAttempts; ++attempt) {
        platform::NotifyWatchdog();
        try {
            Service.SQLConnectionWork.Connect();
        } catch (const std::exception& e) {
            failure = e.what();
            AddEvent(TEventLevel::Warning, "*** Поток приема не смог подключиться к серверу! ***");
        }
        if (Service.SQLConnectionWork.Connected()) {
            ReconnectFailCount = 0;
            Service.SqlWork.ConnectionMade();
            return;
        }
    }
    Service.SqlWork.ConnectionLost(failure);
}

// Both masters are created on first use and kept; a line whose devices are
// emulated is not opened.
void TAcquisition::OpenLine(bool jumo)
{
    TBusState& bus = Service.Bus;
    std::unique_ptr<TModBUS>& master = jumo ? bus.JumoBus : bus.TrmBus;
    if (!master)
        master = std::make_unique<TModBUS>();
    const bool emulated = jumo ? bus.EmulJUMO.load() : bus.EmulTRM.load();
    const int speed = jumo ? Service.Config.JUMO_PortSpeed : Service.Config.TRM_PortSpeed;
    (jumo ? bus.JumoLine : bus.TrmLine) = TLinePlan{!emulated, speed};
    if (master->Connected || emulated)
        return;
    const std::string& port = jumo ? Ports.Jumo : Ports.Trm;
    master->PortName = port;
    if (!master->Open(speed))
        AddEvent(TEventLevel::Warning, std::string(jumo ? "JUMO: Не могу подключить порт " : "TRM: Не могу подключить порт ") +
                     port);
}

// One try per pass; the outage is told once, not at every failure. A
// connection made ends the outage and its count. False when the failures of
// this outage have passed the limit: the acquisition ends.
bool TAcquisition::ReconnectPass()
{
    try {
        Service.SQLConnectionWork.Connect();
    } catch (const std::exception& e) {
        Service.SqlWork.ConnectionLost(e.what());
        if (ReconnectFailCount.fetch_add(1) <= ReconnectFailureLimit.load())
            return true;
        AddEvent(TEventLevel::Error, "MySQL сервер недоступен.");
        ServerLoss = true;
        Service.Bus.StopFlag = true;
        return false;
    }
    ReconnectFailCount = 0;
    Service.Signals.ResetAverages(Service.Config.AverageLen);
    Service.SqlWork.ConnectionMade();
    return true;
}

void TAcquisition::CyclePass(std::uint32_t start)
{
    ++CycleCount;
    try {
        if (!RunCycleSteps())
            ++ErrorCount;
    } catch (...) {
        platform::Beep();
    }
    platform::Sleep(50);
    PacedWait(Service.Bus.StopFlag, start, CyclePeriod);
}

bool TAcquisition::RunCycleSteps()
{
    TSignalModel& model = Service.Signals;
    if (!FreshCheck() || !TranslateIn(model) || !Service.UpdateStateRecord() ||
        !CalcWorks(model))
        return false;
    if (const auto previous = Service.StateRecords.TakePreviousStateMoment())
        Service.Setpoint.TakeRowsSince(*previous);
    Service.Setpoint.ReadSetpoint();
    return Service.Update_PAF_record();
}

bool TAcquisition::FreshCheck()
{
    const int count = Service.Signals.SignalCount;
    if (count < 1 || count > 90)
        return false;
    const TDateTime now = Now();
    for (std::size_t slot = 0; slot < 3; ++slot)
        if (now - Service.Bus.LastPollTime[slot].load() > FreshLimitDays)
            return false;
    return true;
}

// The journal row is written before the work connection goes, and what is
// queued is run at once: after the disconnect nothing would run it until the
// next start.
void TAcquisition::End()
{
    WaitForBusThreads();
    TBusState& bus = Service.Bus;
    if (!bus.JumoRunFlag.load() && bus.JumoBus)
        bus.JumoBus->Close();
    if (!bus.TrmRunFlag.load() && bus.TrmBus)
        bus.TrmBus->Close();
    WriteEndRowOnce();
    Service.SqlWork.FlushQueue();
    Service.SQLConnectionWork.Disconnect();
}

// Closing a port under a running exchange is forbidden: wait (bounded) for
// both bus threads to leave their loops; a line still busy stays open.
void TAcquisition::WaitForBusThreads()
{
    TBusState& bus = Service.Bus;
    for (int i = 0; i < BusThreadWaitSlices && (bus.JumoRunFlag || bus.TrmRunFlag); ++i)
        platform::Sleep(BusThreadWaitSliceMs);
}
