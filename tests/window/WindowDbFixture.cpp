#include "WindowDbFixture.h"

#include <gtest/gtest.h>


TWindowDbFixture::TWindowDbFixture()
    : TEngineFixture(true, {.LogStarted = true, .AlertSink = &Errors, .DrainByTimer = false})
    , Shell(std::make_unique<TWindowShell>(Service, Errors))
{
    LoadAsAtStart();
    // The tests read the journal rows of their own doing: the load's row,
    // kept in the spool until the work connection opens, is written and
    // cleared away.
    ConnectWork();
    EXPECT_TRUE(RunEventsUntil([&] { return Parts.Storage.SqlWork.QueueCount() == 0 && Parts.Storage.Spool.Depth() == 0; },
                               10000));
    Parts.Storage.SQLConnectionWork.Disconnect();
    Db.Admin().Execute("delete from control_log");
    TakeEvents();
}

TWindowDbFixture::~TWindowDbFixture()
{
    StopAndWait();
}
