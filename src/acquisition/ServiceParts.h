#pragma once
#include "acquisition/Acquisition.h"
#include "acquisition/Emulator.h"
#include "acquisition/LifeCycle.h"
#include "acquisition/ServiceLoader.h"
#include "acquisition/ServiceStorage.h"
#include "acquisition/Setpoint.h"
#include "config/Config.h"
#include "fieldbus/BusState.h"
#include "fieldbus/BusThreads.h"
#include "signals/SignalModel.h"

// The parts of the reception service, each the one owner of what it holds,
// wired to each other here in the order they depend on one another. The
// service builds its own; tests, tools and benchmarks build one to look at
// the parts they test and hand it to the service.
struct TServiceParts {
    TServiceParts();
    TServiceParts(const TServiceParts&) = delete;
    TServiceParts& operator=(const TServiceParts&) = delete;

    TConfig Config;
    TSignalModel Signals;
    TServiceStorage Storage;
    TServiceLoader Loader{Config, Storage, Signals};
    TBusState Bus;
    TBusThreads BusThreads{Bus, Signals};
    TSetpointTask Setpoint{Storage.SqlWork, Storage.Journal, Signals, Bus, Config.MaxWriteCount, Storage.ServerClock};
    TEmulator Emulator{Bus, Signals, Storage.Journal};
    TAcquisition Acquisition{{Config, Storage, Signals, Bus, BusThreads, Setpoint}};
    TLifeCycle Life;
};
