#include "BusThreadsFixture.h"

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
    const int index = static_cast<int>(model.SignalSet.size());
    model.SignalSet.push_back(s);
    model.SignalNames.push_back(s.SignalName);
    model.SignalCount = index + 1;
    model.RawValues.Set(index, Untouched);
    return index;
}

bool TBusThreadsFixture::Recent(TDateTime t)
{
    return t > 0 && Now() - t < 5.0 / 86400;
}

std::unique_ptr<TModBUS> TBusThreadsFixture::OpenMaster(const std::string& port)
{
    auto master = std::make_unique<TModBUS>();
    master->PortName = port;
    EXPECT_TRUE(master->Open(9600)) << master->LastError;
    return master;
}

int TBusThreadsFixture::RunPasses(int (TBusThreads::*entry)(), const std::atomic<std::int32_t>& passCount,
                                  int passes)
{
    std::atomic<int> result{-1};
    std::thread thread([&] { result = (threads.*entry)(); });
    // A pass takes about a second; a minute means the thread is stuck.
    for (int i = 0; i < 12000 && passCount.load() < passes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.StopFlag = true;
    thread.join();
    return result;
}
