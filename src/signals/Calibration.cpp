#include "signals/Calibration.h"

#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"

#include <cmath>

namespace {

double Line(double x, double aL, double fL, double aU, double fU)
{
    const double d = aU - aL;
    if (d == 0)
        return fL;
    return fL + (x - aL) * (fU - fL) / d;
}

// Position of the largest AVal (earliest among equals) below `limit`, or -1.
int LargestBelow(const double* a, int n, double limit)
{
    int best = -1;
    for (int k = 0; k < n; ++k)
        if (a[k] < limit && (best < 0 || a[k] > a[best]))
            best = k;
    return best;
}

// Position of the smallest AVal (earliest among equals) above `limit`, or -1.
int SmallestAbove(const double* a, int n, double limit)
{
    int best = -1;
    for (int k = 0; k < n; ++k)
        if (a[k] > limit && (best < 0 || a[k] < a[best]))
            best = k;
    return best;
}

double InterpolateScan(double x, const double* a, const double* f, int n)
{
    int lower = -1;
    int upper = -1;
    for (int k = 0; k < n; ++k) {
        if (a[k] == x)
            return f[k];
        if (a[k] < x) {
            if (lower < 0 || x - a[k] < x - a[lower])
                lower = k;
        } else if (a[k] > x) {
            if (upper < 0 || a[k] - x < a[upper] - x)
                upper = k;
        }
    }
    if (lower < 0 && upper < 0)  // x is not a number
        return std::nan("");
    if (upper < 0) {
        // Above every point: the line through the two largest distinct points.
        // Searched afresh so that an infinite x, for which every distance is
        // equal, still takes the outermost points.
        upper = LargestBelow(a, n, x);
        lower = LargestBelow(a, n, a[upper]);
        if (lower < 0)
            return f[upper];
    } else if (lower < 0) {
        lower = SmallestAbove(a, n, x);
        upper = SmallestAbove(a, n, a[lower]);
        if (upper < 0)
            return f[lower];
    }
    return Line(x, a[lower], f[lower], a[upper], f[upper]);
}

}  // namespace

double Interpolate(double x, const TCalibrTable* table)
{
    if (!table)
        return 0;
    const int n = table->PointCount;
    if (n < 1 || n >= TCalibrTable::Capacity)
        return 0;
    const double* a = table->AVal.data();
    const double* f = table->FVal.data();
    if (n == 1)
        return f[0];
    if (n == 2)
        return Line(x, a[0], f[0], a[1], f[1]);
    return InterpolateScan(x, a, f, n);
}

double RabFlag(double p, double minPLS)
{
    return p > minPLS ? 1.0 : 0.0;
}

bool TranslateIn(TSignalModel& model)
{
    const int count = model.ActiveCount();
    for (int i = 0; i < count; ++i) {
        const TSignalSet& signal = model.SignalSet[static_cast<std::size_t>(i)];
        if (signal.SignalName.empty() || !SameText(signal.Direction, "READ"))
            continue;
        const double value = Interpolate(model.RawValues.Get(i), &signal.Calibr);
        // A raw value that is not a number, or one the table carries out of
        // range, is an arithmetic fault: it must not reach the averages or
        // the records.
        if (!std::isfinite(value)) {
            AddEvent("!!! Ошибка в функции TranslateIn() !!!", 0);
            return false;
        }
        model.InstValues.Set(i, value);
    }
    const double p = model.InstValues.Get(model.SignalIndex("PLS"));
    const double rab = RabFlag(p, model.MinPLS.load(std::memory_order_relaxed));
    model.RabValue.store(rab, std::memory_order_relaxed);
    model.InstValues.Set(model.SignalIndex("RAB"), rab);
    model.InstValues.SetMoment(Now());
    return true;
}
