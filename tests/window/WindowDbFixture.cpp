#include "WindowDbFixture.h"


TWindowDbFixture::TWindowDbFixture()
    : TEngineFixture(true, {.ConnectWithoutBlocking = true, .LogStarted = true, .AlertSink = &Errors})
    , Shell(std::make_unique<TWindowShell>(Service, Errors))
{
    Service.TimerGetLog.stop();
    LoadAsAtStart();
    TakeEvents();
}

TWindowDbFixture::~TWindowDbFixture()
{
    StopAndWait();
}
