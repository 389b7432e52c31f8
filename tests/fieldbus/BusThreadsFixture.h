#pragma once
#include "BusTestSupport.h"
#include "EventRing.h"
#include "fieldbus/BusThreads.h"
#include "signals/SignalModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// A signal row as table `signal` holds it, in the simulator's default float
// order (ABCD, InverseBytes set).
TSignalSet Signal(const char* bus, const char* name, int dev, int addr, int kind);

// The bus state, a signal model and the two bus threads over them, with the
// event ring emptied. Every raw value starts as Untouched, so a slot that no
// read reached shows it.
class TBusThreadsFixture : public ::testing::Test {
protected:
    static constexpr double Untouched = -1;

    TBusThreadsFixture() { TakeEvents(); }

    int Add(const TSignalSet& s);
    std::string Name(int index) const { return model.SignalSet[static_cast<std::size_t>(index)].SignalName; }
    double Raw(int index) const { return model.RawValues.Get(index); }
    // A poll time set within the last five seconds.
    static bool Recent(TDateTime t);
    static std::unique_ptr<TModBUS> OpenMaster(const std::string& port);

    // Runs a thread entry until `done` holds, then sets StopFlag and returns
    // the entry's result once the thread has ended.
    int RunPassesUntil(int (TBusThreads::*entry)(), const std::function<bool()>& done);

    TTempHome home;
    TBusState state;
    TSignalModel model;
    TBusThreads threads{state, model};
};
