#pragma once
#include "eventlog/DateTime.h"

#include <array>
#include <atomic>

// One value frame: a moment and one value per signal index. Each slot has a
// single writing thread and is read by others without a lock, so every slot
// is an atomic double (relaxed order: each is a value of its own).
class TSignalValues {
public:
    static constexpr int Size = 100;

    double Get(int index) const { return Val[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    void Set(int index, double value) { Val[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed); }
    TDateTime GetMoment() const { return Moment.load(std::memory_order_relaxed); }
    void SetMoment(TDateTime moment) { Moment.store(moment, std::memory_order_relaxed); }
    void Clear()
    {
        SetMoment(0);
        for (auto& v : Val)
            v.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<double> Moment{0};
    std::array<std::atomic<double>, Size> Val{};
};
