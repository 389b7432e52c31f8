// GUI-thread cost of the window's 250 ms refresh with 90 signals, the
// "Состояние ПУ" grid on screen (offscreen platform), values changing every
// tick. The peer, measured in the same run, rebuilds the grid's cells on
// every tick instead of refreshing them in place; the ratio is what counts on
// a shared machine, where absolute times vary from run to run.
#include "acquisition/ReceptionService.h"
#include "acquisition/ServiceParts.h"
#include "window/FormMain.h"
#include "window/PuStatePage.h"
#include "window/ErrorWindows.h"
#include "window/WindowShell.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int benchSignals = 90;

struct TWindowOnPlant {
    TWindowOnPlant()
    {
        TSignalModel& m = Parts.Signals;
        for (int i = 0; i < benchSignals; ++i) {
            TSignalSet s;
            s.BusName = "JUMO";
            s.SignalName = "S" + std::to_string(i);
            s.Direction = "READ";
            m.SignalSet.push_back(s);
            m.SignalNames.push_back(s.SignalName);
        }
        m.SignalCount = benchSignals;
        Shell.Form().PageControl->setCurrentWidget(Shell.Form().TabSheetPU_state);
        Shell.Form().show();
    }
    // A new frame, as a cycle leaves it: every value differs from the last.
    void NextFrame()
    {
        ++Tick;
        for (int i = 0; i < benchSignals; ++i)
            Parts.Signals.InstValues.Set(i, std::sin(Tick + i) * 1000);
        Parts.Signals.InstValues.SetMoment(Now());
    }
    TErrorWindows Errors;
    TServiceParts Parts;
    TReceptionService Service{Parts, {.AlertSink = &Errors}};
    TWindowShell Shell{Service, Errors};
    int Tick = 0;
};

TWindowOnPlant& Plant()
{
    static TWindowOnPlant plant;
    return plant;
}

// The update requests the refresh posted are served: what changed is painted.
void Paint()
{
    QCoreApplication::processEvents();
}

void BM_RefreshInPlace(benchmark::State& state)
{
    TWindowOnPlant& p = Plant();
    for (auto _ : state) {
        p.NextFrame();
        p.Shell.Form().TimerUpdateTimer();
        Paint();
    }
}
BENCHMARK(BM_RefreshInPlace)->Unit(benchmark::kMicrosecond);

void BM_RefreshRebuildingTheGrid(benchmark::State& state)
{
    TWindowOnPlant& p = Plant();
    QTableWidget& grid = *p.Shell.Form().TabSheetPU_state->StringGridPAF;
    for (auto _ : state) {
        p.NextFrame();
        grid.clearContents();
        p.Shell.Form().TimerUpdateTimer();
        Paint();
    }
}
BENCHMARK(BM_RefreshRebuildingTheGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
