#include "WindowDbFixture.h"

#include "db/LoadSignals.h"

TWindowDbFixture::TWindowDbFixture()
    : TEngineFixture(true), Shell(std::make_unique<TWindowShell>(Service))
{
    Service.TimerGetLog.stop();
    LoadSignals(Service.SQLConnectionUser, Service.Signals, Service.SignalNamesChanged);
    TakeEvents();
}

TWindowDbFixture::~TWindowDbFixture()
{
    StopAndWait();
}
