// Cost of the signal processing of one acquisition cycle, and of one moving
// average step for a short and a very long window.
#include "signals/CalculatedSignals.h"
#include "signals/Calibration.h"
#include "signals/Flyaverage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int benchSignals = 90;
constexpr int benchPoints = TCalibrTable::Capacity - 1;
constexpr int benchWindow = 3600;

// 90 read signals with the largest usable tables and full windows of an
// hour. The computed names are absent, so their lookups walk every name.
// Loaded tables are marked ascending; unmarked ones show the full scan.
void FillModel(TSignalModel& model, bool markAscending)
{
    const char* special[] = {"PLS", "TNK23", "G2", "G23", "G41"};
    for (int i = 0; i < benchSignals; ++i) {
        TSignalSet s;
        s.BusName = "JUMO";
        s.SignalName = i % 18 == 17 ? special[i / 18] : "S" + std::to_string(i);
        s.Direction = "READ";
        s.Calibr.PointCount = benchPoints;
        for (int k = 0; k < benchPoints; ++k) {
            s.Calibr.AVal[static_cast<std::size_t>(k)] = 10.0 * k;
            s.Calibr.FVal[static_cast<std::size_t>(k)] = std::sqrt(10.0 * k);
        }
        if (markAscending)
            UpdateAscending(s.Calibr);
        model.SignalSet.push_back(s);
        model.SignalNames.push_back(s.SignalName);
        auto averager = std::make_unique<TFlyAverage>();
        averager->SetSize(benchWindow);
        for (int k = 0; k < benchWindow; ++k)
            averager->Add(k % 50);
        model.Averagers[static_cast<std::size_t>(i)] = std::move(averager);
    }
    model.SignalCount = benchSignals;
    model.MinPLS = 1.5;
}

void BM_TranslateInAndCalcWorks(benchmark::State& state)
{
    TSignalModel model;
    FillModel(model, state.range(0) != 0);
    double phase = 0;
    for (auto _ : state) {
        state.PauseTiming();
        phase += 0.37;
        for (int i = 0; i < benchSignals; ++i)
            model.RawValues.Set(i, 2550 + 2500 * std::sin(phase + i));
        state.ResumeTiming();
        if (!TranslateIn(model) || !CalcWorks(model))
            state.SkipWithError("cycle failed");
    }
}
BENCHMARK(BM_TranslateInAndCalcWorks)->ArgName("ascending")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Add(benchmark::State& state)
{
    TFlyAverage averager;
    averager.SetSize(static_cast<std::int32_t>(state.range(0)));
    for (std::int64_t k = 0; k < state.range(0); ++k)
        averager.Add(static_cast<double>(k % 7));
    double x = 0;
    for (auto _ : state) {
        x += 0.5;
        benchmark::DoNotOptimize(averager.Add(x));
    }
}
BENCHMARK(BM_Add)->Arg(10)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
