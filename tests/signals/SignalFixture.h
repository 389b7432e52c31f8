#pragma once
#include "signals/Flyaverage.h"
#include "signals/SignalModel.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

// A table from (AVal, FVal) points in the given order.
inline TCalibrTable Table(std::initializer_list<std::pair<double, double>> points)
{
    TCalibrTable t;
    for (const auto& [a, f] : points) {
        t.AVal[static_cast<std::size_t>(t.PointCount)] = a;
        t.FVal[static_cast<std::size_t>(t.PointCount)] = f;
        ++t.PointCount;
    }
    return t;
}

// Appends a signal with the pass-through table and an averager of `window`.
inline int AddSignal(TSignalModel& model, const std::string& name, const std::string& direction = "READ",
                     int window = 1)
{
    TSignalSet s;
    s.BusName = "JUMO";
    s.SignalName = name;
    s.Direction = direction;
    s.Calibr = Table({{0, 0}, {100, 100}});
    const int index = static_cast<int>(model.SignalSet.size());
    model.SignalSet.push_back(s);
    model.SignalNames.push_back(name);
    model.SignalCount = index + 1;
    model.Averagers[static_cast<std::size_t>(index)] = std::make_unique<TFlyAverage>();
    model.Averagers[static_cast<std::size_t>(index)]->SetSize(window);
    return index;
}
