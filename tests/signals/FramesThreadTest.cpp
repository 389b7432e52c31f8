#include "signals/CalculatedSignals.h"
#include "signals/Calibration.h"

#include "SignalFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The frames as the threads share them: a bus thread writes raw values, the
// control thread translates and averages, the GUI thread reads the frames
// and sets the setpoint. Run under ThreadSanitizer to see that no access races.
TEST(FramesAcrossThreads, BusControlAndGuiThreadsShareTheFrames)
{
    TSignalModel model;
    for (const char* name : {"PLS", "TNK23", "G2"})
        AddSignal(model, name, "READ", 5);
    const int plsz = AddSignal(model, "_PLSZ", "WRITE");
    model.MinPLS = 1;
    std::atomic<bool> stop{false};

    std::thread bus([&] {
        for (int k = 0; !stop.load(); ++k)
            for (int i = 0; i < 3; ++i)
                model.RawValues.Set(i, 2 + k % 3);
    });
    std::thread gui([&] {
        for (int k = 0; !stop.load(); ++k) {
            model.SetpointPLSZ = 1.5 + k % 2;
            EXPECT_LE(model.AvgValues.Get(0), 4);
            EXPECT_GE(model.OutValues.Get(plsz), 0);
        }
    });
    while (model.RawValues.Get(0) == 0)  // the bus thread's first pass
        std::this_thread::yield();
    int failed = 0;
    for (int cycle = 0; cycle < 2000; ++cycle)
        failed += !(TranslateIn(model) && CalcWorks(model));
    stop = true;
    bus.join();
    gui.join();

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(model.RabValue.load(), 1);
    EXPECT_GE(model.AvgValues.Get(0), 2);
}
