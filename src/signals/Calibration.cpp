#include "signals/Calibration.h"

#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"
#include "eventlog/Utils.h"

#include <algorithm>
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

// The same points as the scan below finds them, by binary search in an
// ascending table: among equal AVal the earliest position is taken.
double InterpolateAscending(double x, const double* a, const double* f, int n)
{
    const auto first = [a, n](double v) { return static_cast<int>(std::lower_bound(a, a + n, v) - a); };
    const int at = first(x);
    if (at < n && a[at] == x)
        return f[at];
    int lower = 0;
    int upper = 0;
    if (at == n) {
        upper = first(a[n - 1]);
        if (upper == 0)
            return f[upper];
        lower = first(a[upper - 1]);
    } else if (at == 0) {
        upper = static_cast<int>(std::upper_bound(a, a + n, a[0]) - a);
        if (upper == n)
            return f[0];
    } else {
        upper = at;
        lower = first(a[at - 1]);
    }
    return Line(x, a[lower], f[lower], a[upper], f[upper]);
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
    if (lower < 0 && upper < 0)  // no AVal compares with x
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
    if (std::isnan(x))  // no point is nearer than another to it
        return x;
    if (table->Ascending)
        return InterpolateAscending(x, a, f, n);
    return InterpolateScan(x, a, f, n);
}

void UpdateAscending(TCalibrTable& table)
{
    const int n = std::clamp<int>(table.PointCount, 0, TCalibrTable::Capacity);
    const auto end = table.AVal.begin() + n;
    // Written as "not <=" so that an AVal that is not a number breaks the order.
    table.Ascending = std::adjacent_find(table.AVal.begin(), end,
                                         [](double a, double b) { return !(a <= b); }) == end;
}

double RabFlag(double p, double minPLS)
{
    return p > minPLS ? 1.0 : 0.0;
}

namespace {

// A raw value that is not a number, or one the table carries out of range,
// fails that signal alone: it keeps its previous value, so nothing that is
// no number reaches the averages or the records, and the event log names it
// once until the signal gives a number again.
void TranslateSignal(TSignalModel& model, int i)
{
    const TSignalSet& signal = model.SignalSet[static_cast<std::size_t>(i)];
    const double value = Interpolate(model.RawValues.Get(i), &signal.Calibr);
    bool& reported = model.NotFiniteReported[static_cast<std::size_t>(i)];
    if (std::isfinite(value)) {
        model.InstValues.Set(i, value);
        reported = false;
    } else if (!reported) {
        reported = true;
        AddEvent(TEventLevel::Warning, "!!! Сигнал " + signal.SignalName + " дает " + FloatToText(value) +
                     " вместо числа, хранится прежнее значение !!!");
    }
}

}  // namespace

bool TranslateIn(TSignalModel& model)
{
    const int count = model.ActiveCount();
    for (int i = 0; i < count; ++i) {
        const TSignalSet& signal = model.SignalSet[static_cast<std::size_t>(i)];
        if (!signal.SignalName.empty() && SameText(signal.Direction, "READ"))
            TranslateSignal(model, i);
    }
    const double p = model.InstValues.Get(model.SignalIndex("PLS"));
    const double rab = RabFlag(p, model.MinPLS.load(std::memory_order_relaxed));
    model.RabValue.store(rab, std::memory_order_relaxed);
    model.InstValues.Set(model.SignalIndex("RAB"), rab);
    model.InstValues.SetMoment(Now());
    return true;
}
