#include "WindowDbFixture.h"

#include <gtest/gtest.h>


TWindowDbFixture::TWindowDbFixture()
    : TEngineFixture(true, {.ConnectWithoutBlocking = true, .LogStarted = true, .AlertSink = &Errors})
    , Shell(std::make_unique<TWindowShell>(Service, Errors))
{
    Service.TimerGetLog.stop();
    LoadAsAtStart();
    // The tests read the journal rows of their own doing: the load's row is
    // written and cleared away.
    ConnectWork();
    EXPECT_TRUE(RunEventsUntil([&] { return Service.SqlWork.QueueCount() == 0; }, 10000));
    Service.SQLConnectionWork.Disconnect();
    Db.Admin().Execute("delete from control_log");
    TakeEvents();
}

TWindowDbFixture::~TWindowDbFixture()
{
    StopAndWait();
}
