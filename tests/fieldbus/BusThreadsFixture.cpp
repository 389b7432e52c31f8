/*
 * Builds signal rows and appends them to the model. Also runs a bus thread entry on its own thread
 * until a condition holds, then stops it through StopFlag.
 */
#include "BusThreadsFixture.h"

#include "WaitUntil.h"

#include <chrono>
#include <thread>

TSignalSet Signal(const char* bus, const char* name, int dev, int addr, int kind)
{
    TSignalSet s;
    s.BusName = bus;
    s.SignalName = name;
    s.DevNum = dev;
    s.Addr = static_cast<std::uint16_t>(addr);
    s.Kind = kind;
    s.InverseBytes = true;
    return s;
}

int TBusThreadsFixture::Add(const TSignalSet& s)
{
    // The new signal's index is its position in the model. SignalSet, SignalNames and SignalCount
    // are kept in step, and the raw value starts as Untouched.
    const int index = static_cast<int>(model.SignalSet.size());
    model.SignalSet.push_back(s);
    model.SignalNames.push_back(s.SignalName);
    model.SignalCount = index + 1;
    model.RawValues.Set(index, Untouched);
    return index;
}

bool TBusThreadsFixture::Recent(TDateTime t)
{
    // Five seconds expressed in days, the unit of TDateTime. A time of 0 is never recent.
    return t > 0 && Now() - t < 5.0 / 86400;
}

std::unique_ptr<TModBUS> TBusThreadsFixture::OpenMaster(const std::string& port)
{
    auto master = std::make_unique<TModBUS>();
    master->PortName = port;
    EXPECT_TRUE(master->Open(9600)) << master->LastError;
    return master;
}

int TBusThreadsFixture::RunPassesUntil(int (TBusThreads::*entry)(), const std::function<bool()>& done)
{
    // Stays -1 until the entry returns; the read after join sees the final value.
    std::atomic<int> result{-1};
    std::thread thread([&] { result = (threads.*entry)(); });
    // A pass takes about a second; a minute means the thread is stuck.
    EXPECT_TRUE(WaitUntil(done, 60000, 5));
    // StopFlag is set whether or not the wait succeeded.
    state.StopFlag = true;
    thread.join();
    return result;
}
