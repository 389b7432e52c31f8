#include "acquisition/Acquisition.h"

#include "acquisition/ServiceStorage.h"
#include "acquisition/Setpoint.h"
#include "config/Config.h"
#include "db/SetupConst.h"
#include "eventlog/Eventlog.h"
#include "platform/Clock.h"
#include "fieldbus/BusThreads.h"
#include "platform/ServiceNotify.h"
#include "platform/Thread.h"
#include "signals/CalculatedSignals.h"
#include "signals/Calibration.h"

namespace {

constexpr std::int64_t FreshLimitMs = 5000;
// A bus thread leaves its pass after the exchange in progress; the ports are
// closed only once both threads have left their loops.
constexpr int BusThreadWaitSlices = 3000;
constexpr std::uint32_t BusThreadWaitSliceMs = 20;

}  // namespace

TAcquisition::TAcquisition(const TAcquisitionParts& parts)
    : Parts(parts)
{
}

TOutcome TAcquisition::StartAcquisition(bool serverNeeded)
{
    if (ThreadsRunning())
        return TOutcome::Failure("потоки приема прошлого запуска еще работают");
    try {
        if (serverNeeded)
            Parts.Storage.SQLConnectionUser.SelectValue("select count(*) as Rez from pu_data", "Rez");
    } catch (const std::exception& e) {
        return TOutcome::Failure(std::string("нет связи с MySQL сервером: ") + e.what());
    }
    Parts.Bus.StopFlag = false;
    Parts.Bus.Fault.Clear();
    Ports = {Parts.Config.JUMO_PortName, Parts.Config.TRM_PortName};
    if (!platform::StartFlaggedThread(ControlRunFlag, [this] { ControlThreadEntry(); }, StackSize))
        return TOutcome::Failure("поток управления не создан");
    Wanted = true;
    ServerLoss = false;
    return TOutcome::Success();
}

bool TAcquisition::ThreadsRunning() const
{
    const TBusState& bus = Parts.Bus;
    return ControlRunFlag.load() || bus.JumoRunFlag.load() || bus.TrmRunFlag.load();
}

bool TAcquisition::StopAsked() const
{
    return Parts.Bus.StopFlag.load();
}

void TAcquisition::RequestStop()
{
    Parts.Bus.StopFlag = true;
    Wanted = false;
}

void TAcquisition::WriteEndRowOnce()
{
    if (EndRowDue.exchange(false))
        Parts.Storage.Journal.WriteJournal("<<< Поток управления остановлен. >>>", TJournal::ServiceKind);
}

int TAcquisition::ControlThreadEntry()
{
    const auto fault = platform::RunGuarded([this] { ControlLoop(); });
    if (!fault)
        return 1;
    Parts.Bus.Fault.Report("управления", *fault, Parts.Bus.StopFlag);
    // The run ends as a stop would; a fault in the ending itself is already told.
    platform::RunGuarded([this] { End(); });
    return 0;
}

void TAcquisition::ControlLoop()
{
    StartUp();
    while (!Parts.Bus.StopFlag.load()) {
        platform::NotifyWatchdog();
        const std::uint32_t start = platform::TickCount();
        if (!Parts.Storage.SQLConnectionWork.Connected() && !ReconnectPass())
            break;
        CyclePass(start);
    }
    End();
}

void TAcquisition::StartUp()
{
    TBusState& bus = Parts.Bus;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        bus.LastPollTime[slot] = 0;
        bus.LastPollMs[slot] = 0;
        bus.PollErrors[slot] = 0;
    }
    ErrorCount = 0;
    Parts.Storage.SQLConnectionWork.SetParams(Parts.Storage.SQLConnectionUser.Params());
    ConnectWork();
    Parts.Storage.Journal.WriteJournal(">>> Запуск потока управления. <<<", TJournal::ServiceKind);
    EndRowDue = true;
    LoadSetupConstants(Parts.Storage.SqlWork, Parts.Signals);
    OpenLine(true);
    OpenLine(false);
    platform::RaiseThreadPriority(platform::ThreadPriority::TimeCritical);
    RunStartTime = Now();
    Parts.Signals.ClearValues();
    Parts.Signals.ResetAverages(Parts.Config.AverageLen);
    CycleCount = 0;
    Parts.BusThreads.StartJumoThread();
    Parts.BusThreads.StartTrmThread();
}

// Between two servers of a connection: the thread is alive, and a stop ends
// the attempt after the server being tried.
std::function<bool()> TAcquisition::WorkGoOn()
{
    return [this] {
        platform::NotifyWatchdog();
        return !Parts.Bus.StopFlag.load();
    };
}

void TAcquisition::ConnectWork()
{
    std::string failure;
    for (int attempt = 0; attempt < WorkConnectAttempts && !Parts.Bus.StopFlag.load(); ++attempt) {
        platform::NotifyWatchdog();
        try {
            Parts.Storage.SQLConnectionWork.Connect(WorkGoOn());
        } catch (const std::exception& e) {
            failure = e.what();
            AddEvent(TEventLevel::Warning, "*** Поток приема не смог подключиться к серверу! ***");
        }
        if (Parts.Storage.SQLConnectionWork.Connected()) {
            WorkConnected();
            return;
        }
    }
    Parts.Storage.SqlWork.ConnectionLost(failure);
}

// Both masters are created on first use and kept; a line whose devices are
// emulated is not opened.
void TAcquisition::OpenLine(bool jumo)
{
    TBusState& bus = Parts.Bus;
    std::unique_ptr<TModBUS>& master = jumo ? bus.JumoBus : bus.TrmBus;
    if (!master)
        master = std::make_unique<TModBUS>();
    const bool emulated = jumo ? bus.EmulJUMO.load() : bus.EmulTRM.load();
    const int speed = jumo ? Parts.Config.JUMO_PortSpeed : Parts.Config.TRM_PortSpeed;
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
        Parts.Storage.SQLConnectionWork.Connect(WorkGoOn());
    } catch (const std::exception& e) {
        Parts.Storage.SqlWork.ConnectionLost(e.what());
        if (ReconnectFailCount.fetch_add(1) <= ReconnectFailureLimit.load())
            return true;
        AddEvent(TEventLevel::Error, "MySQL сервер недоступен.");
        ServerLoss = true;
        Parts.Bus.StopFlag = true;
        return false;
    }
    Parts.Signals.ResetAverages(Parts.Config.AverageLen);
    WorkConnected();
    return true;
}

// Each connection reads the server's clock again: it may be another server
// of the list, or its clock may have been set meanwhile.
void TAcquisition::WorkConnected()
{
    ReconnectFailCount = 0;
    Parts.Storage.SqlWork.ConnectionMade();
    Parts.Storage.ServerClock.Measure(Parts.Storage.SqlWork);
}

void TAcquisition::CyclePass(std::uint32_t start)
{
    ++CycleCount;
    Parts.Storage.ServerClock.Watch();
    if (!RunCycleSteps())
        ++ErrorCount;
    platform::Sleep(50);
    PacedWait(Parts.Bus.StopFlag, start, CyclePeriod);
}

bool TAcquisition::RunCycleSteps()
{
    TSignalModel& model = Parts.Signals;
    if (!FreshCheck() || !TranslateIn(model) || !Parts.Storage.StateRecords.UpdateStateRecord(model) ||
        !CalcWorks(model))
        return false;
    ReadTask();
    return Parts.Storage.StateRecords.Update_PAF_record(model);
}

// The previous run's end is taken only once the task's time is the server's,
// since it is the server's time too.
void TAcquisition::ReadTask()
{
    if (!Parts.Setpoint.PlaceStart())
        return;
    if (const auto previous = Parts.Storage.StateRecords.TakePreviousStateMoment())
        Parts.Setpoint.TakeRowsSince(*previous);
    Parts.Setpoint.ReadSetpoint();
}

bool TAcquisition::FreshCheck()
{
    const int count = Parts.Signals.SignalCount;
    if (count < 1 || count > 90)
        return false;
    const std::int64_t now = platform::MonotonicMs();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const std::int64_t polled = Parts.Bus.LastPollMs[slot].load();
        if (polled == 0 || now - polled > FreshLimitMs)
            return false;
    }
    return true;
}

// The journal row is written before the work connection goes, and what is
// queued is run at once: after the disconnect nothing would run it until the
// next start.
void TAcquisition::End()
{
    WaitForBusThreads();
    TBusState& bus = Parts.Bus;
    if (!bus.JumoRunFlag.load() && bus.JumoBus)
        bus.JumoBus->Close();
    if (!bus.TrmRunFlag.load() && bus.TrmBus)
        bus.TrmBus->Close();
    WriteEndRowOnce();
    Parts.Storage.SqlWork.FlushQueue();
    Parts.Storage.SQLConnectionWork.Disconnect();
}

// Closing a port under a running exchange is forbidden: wait (bounded) for
// both bus threads to leave their loops; a line still busy stays open.
void TAcquisition::WaitForBusThreads()
{
    TBusState& bus = Parts.Bus;
    for (int i = 0; i < BusThreadWaitSlices && (bus.JumoRunFlag || bus.TrmRunFlag); ++i)
        platform::Sleep(BusThreadWaitSliceMs);
}
