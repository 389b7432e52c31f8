#include "fieldbus/LineKeeper.h"

#include "eventlog/Eventlog.h"
#include "platform/Clock.h"

#include <utility>

TLineKeeper::TLineKeeper(TModBUS* bus, std::string prefix, const TLinePlan& plan)
    : Bus(bus)
    , Prefix(std::move(prefix))
    , Plan(plan)
    , LastAttempt(platform::TickCount())
    , FailureLogged(bus != nullptr && !bus->Connected)
{
}

void TLineKeeper::BetweenPasses()
{
    // A wrong speed is a setting, not an outage: no reopen can mend it.
    if (Bus == nullptr || !Plan.Wanted || !TModBUS::SupportedSpeed(Plan.Speed))
        return;
    if (Bus->Connected && !Bus->Port.StillAttached()) {
        Bus->Close();
        // The first try follows at once: the device may be back already.
        LastAttempt = platform::TickCount() - ReopenIntervalMs;
    }
    if (!Bus->Connected && platform::TickCount() - LastAttempt >= ReopenIntervalMs)
        TryReopen();
}

void TLineKeeper::TryReopen()
{
    LastAttempt = platform::TickCount();
    if (Bus->Open(Plan.Speed)) {
        AddEvent(TEventLevel::Notice, Prefix + "Порт " + Bus->PortName + " подключен повторно.");
        FailureLogged = false;
    } else if (!FailureLogged) {
        AddEvent(TEventLevel::Warning, Prefix + "Не могу подключить порт " + Bus->PortName);
        FailureLogged = true;
    }
}
