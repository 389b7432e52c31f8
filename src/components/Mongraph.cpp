/*
 * Holds the graph's model: per-curve point storage, the time interval, the value limits and the
 * cursor, plus the mapping from seconds to points to pixels. Times are TDateTime days; a second
 * index counts seconds from StartDateTime, and a point x runs 0 to GraphSize - 1. Setters reject
 * bad or unchanged input, update state and call Redraw, which recomputes the plot region and
 * scales before asking for a repaint. Data edits also call Change, which emits OnChange. Count and
 * size changes first obtain storage through MakeStorage, so a refused change leaves every field as
 * it was.
 */
#include "components/Mongraph.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

// TDateTime counts days, so a number of seconds becomes a time by dividing by this.
constexpr double SecondsPerDay = 86400;

// Candidate grid spacings in seconds; SelectTimeStep takes the one giving closest to 4 or 6 grid
// lines over the interval.
constexpr int TimeSteps[] = {10,    20,    30,    60,    120,    300,    600,    1200,    1800,    3600,    7200,
                             14400, 21600, 28800, 43200, 86400, 172800, 432000, 864000, 1296000, 2592000};

// Candidate value-grid steps; SelectYStep takes the first one at or above its target, and 10000
// when none is.
constexpr double ValueSteps[] = {0.00001, 0.00002, 0.00005, 0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01,
                                 0.02,    0.05,    0.1,     0.2,    0.5,    1,      2,     5,     10,    20,
                                 50,      100,     200,     500,    1000,   2000,   5000,  10000};

// The first six curves' colours, written as the plant's other programs
// write colours: 0x00BBGGRR (yellow, green, blue, lime, black, navy).
constexpr std::uint32_t FirstCurveColors[] = {0x00FFFF, 0x008000, 0xFF0000, 0x00FF00, 0x000000, 0x800000};
constexpr std::uint32_t Silver = 0xC0C0C0;

// 4 GiB in bytes.
constexpr std::int64_t StorageCeiling = std::int64_t{4} << 30;

// Byte 0 is red, byte 1 green and byte 2 blue; the top byte is ignored. For example, 0x0000FF
// gives pure red.
QColor FromBgr(std::uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

// Whole part toward zero, held within 64 bits; not a number gives 0.
std::int64_t WholePart(double v)
{
    // std::clamp would pass a NaN through unchanged, and converting it to an integer is undefined,
    // so it is caught first.
    if (std::isnan(v))
        return 0;
    // Just below 2^63 (about 9.22e18), so the converted value always fits in int64.
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}

int ClampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

TDateTime DatePart(TDateTime t)
{
    // Whole days toward zero; TimePart is the remaining fraction, so 1.75 splits into date 1 and
    // time 0.75.
    return std::trunc(t);
}

TDateTime TimePart(TDateTime t)
{
    return t - std::trunc(t);
}

// The point storage may take at most 4 GiB or half the machine's memory: the
// arrays are zeroed when made, so a size beyond what the machine has would
// not fail cleanly but bring the out-of-memory killer.
std::int64_t StorageBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return StorageCeiling;
    // For example, a 16 GiB machine allows 8 GiB, which the 4 GiB ceiling cuts back to 4 GiB.
    return std::min(StorageCeiling, static_cast<std::int64_t>(pages) * pageSize / 2);
}

void CopyFinite(std::span<const double> from, std::vector<double>& to)
{
    // Copies exactly to.size() entries, so the caller must supply at least that many; non-finite
    // values become 0, which means no value.
    std::transform(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(to.size()), to.begin(),
                   [](double v) { return std::isfinite(v) ? v : 0.0; });
}

}  // namespace

// Starts one day before now with the default 720-second interval: the stop lies 719 s after the
// start, and CalcIntervalSize turns that back into 720.
TMonGraph::TMonGraph(QWidget* parent) : QWidget(parent), GrColor(FromBgr(Silver)), ScaleFont(font())
{
    GraphVisible.fill(true);
    for (int g = 0; g < MaxGraphs; ++g)
        PaintNums[static_cast<std::size_t>(g)] = g;
    // All six first colours, whatever the curve count at creation: a count
    // raised later finds curves 4 to 6 in colours of their own rather than
    // all in the default black.
    for (std::size_t g = 0; g < std::size(FirstCurveColors); ++g)
        GraphPens[g] = QPen(FromBgr(FirstCurveColors[g]));
    setFocusPolicy(Qt::StrongFocus);
    resize(210, 100);
    // Must come before ResetGraphics, which clears the storage of every curve in use through
    // Points.
    MakeStorage(GraphCount, GraphSize);
    StartDateTime = Now() - 1;
    StopDateTime = StartDateTime + (IntervalSize - 1) / SecondsPerDay;
    CalcIntervalSize();
    ResetGraphics();
}

TMonGraph::~TMonGraph() = default;

// Checks the budget before allocating anything. For example, 3 curves of 720 points need 3 × 720 ×
// BytesPerPoint bytes. New arrays go into a local set first, so a bad_alloc partway through leaves
// Points untouched.
bool TMonGraph::MakeStorage(int count, int size)
{
    if (std::int64_t{count} * size * TGraphPoints::BytesPerPoint > StorageBudget())
        return false;
    std::array<std::unique_ptr<TGraphPoints>, MaxGraphs> made;
    try {
        for (std::size_t g = 0; g < static_cast<std::size_t>(count); ++g)
            if (!Points[g] || Points[g]->Size() != size)
                made[g] = std::make_unique<TGraphPoints>(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Commit step: freshly made arrays replace the old ones. A curve outside the new count keeps
    // its storage only if it already has the new size.
    for (std::size_t g = 0; g < MaxGraphs; ++g) {
        if (made[g])
            Points[g] = std::move(made[g]);
        else if (Points[g] && Points[g]->Size() != size)
            Points[g].reset();
    }
    return true;
}

// Returns null for a curve or point out of range, so callers use it as their single bounds check.
TGraphPoints* TMonGraph::Stored(int g, int x) const
{
    if (g < 0 || g >= GraphCount || x < 0 || x >= GraphSize)
        return nullptr;
    return Points[static_cast<std::size_t>(g)].get();
}

// YMin may be set above YMax; SelectYStep then keeps the old step, because the span is negative.
void TMonGraph::SetYMin(double value)
{
    if (!std::isfinite(value) || value == YMin)
        return;
    YMin = value;
    SelectYStep();
    Redraw();
}

void TMonGraph::SetYMax(double value)
{
    if (!std::isfinite(value) || value == YMax)
        return;
    YMax = value;
    SelectYStep();
    Redraw();
}

bool TMonGraph::SetGraphCount(int count)
{
    if (count == GraphCount)
        return true;
    // Storage is obtained before the count changes, so a refusal keeps the old curves and their
    // data.
    if (count < 1 || count > MaxGraphs || !MakeStorage(count, GraphSize))
        return false;
    GraphCount = count;
    ResetGraphics();
    Change();
    Redraw();
    return true;
}

void TMonGraph::SetCurrentGraph(int g)
{
    if (g >= 0 && g < GraphCount)
        SetRedrawn(CurrentGraph, g);
}

bool TMonGraph::SetGraphSize(int size)
{
    if (size == GraphSize)
        return true;
    // Also refused when the curves in use cannot get storage of the new size.
    if (size < MinGraphSize || size > MaxGraphSize || !MakeStorage(GraphCount, size))
        return false;
    GraphSize = size;
    ResetGraphics();
    // CursorX depends on GraphSize, so the cursor is placed again on its second.
    PlaceCursor();
    Change();
    Redraw();
    return true;
}

void TMonGraph::SetAxisWidth(int pixels)
{
    if (pixels >= 0)
        SetRedrawn(AxisWidth, pixels);
}

void TMonGraph::SetYLabelOptimum(int labels)
{
    if (labels < 0 || labels == YLabelOptimum)
        return;
    YLabelOptimum = labels;
    SelectYStep();
    Redraw();
}

void TMonGraph::SetDemoData(bool on)
{
    if (on == DemoData)
        return;
    DemoData = on;
    for (int g = 0; g < GraphCount; ++g)
        FillDemo(g);
    Change();
    Redraw();
}

// Triangle wave for curve g: it starts at 2000 + g and moves by 10g + 100 per point. At a limit
// the direction flips and the overshoot is undone, so the turning value appears twice.
void TMonGraph::FillDemo(int g)
{
    auto& values = Points[static_cast<std::size_t>(g)]->Values;
    double d = 10.0 * g + 100;
    double c = g + 2000.0;
    for (double& v : values) {
        c += d;
        if (c > YMax || c < YMin) {
            d = -d;
            c += d;
        }
        v = DemoData ? c : 0;
    }
}

TDateTime TMonGraph::GetStartDate() const
{
    return DatePart(StartDateTime);
}

void TMonGraph::SetStartDate(TDateTime date)
{
    // Keeps the current time of day and replaces only the date.
    SetStartDateTime(DatePart(date) + TimePart(StartDateTime));
}

TDateTime TMonGraph::GetStartTime() const
{
    return TimePart(StartDateTime);
}

void TMonGraph::SetStartTime(TDateTime time)
{
    SetStartDateTime(DatePart(StartDateTime) + TimePart(time));
}

TDateTime TMonGraph::GetStopDate() const
{
    return DatePart(StopDateTime);
}

void TMonGraph::SetStopDate(TDateTime date)
{
    SetStopDateTime(DatePart(date) + TimePart(StopDateTime));
}

TDateTime TMonGraph::GetStopTime() const
{
    return TimePart(StopDateTime);
}

void TMonGraph::SetStopTime(TDateTime time)
{
    SetStopDateTime(DatePart(StopDateTime) + TimePart(time));
}

void TMonGraph::SetStartDateTime(TDateTime moment)
{
    if (!std::isfinite(moment) || moment == StartDateTime)
        return;
    // Moving the start shifts where the stop falls, so the interval length is recomputed from
    // StopDateTime.
    StartDateTime = moment;
    CalcIntervalSize();
    RealInterval = false;
}

void TMonGraph::SetStopDateTime(TDateTime moment)
{
    if (!std::isfinite(moment) || moment == StopDateTime)
        return;
    StopDateTime = moment;
    CalcIntervalSize();
    RealInterval = false;
}

void TMonGraph::SetIntervalSize(int seconds)
{
    if (seconds < 1 || seconds == IntervalSize)
        return;
    // For example, with 3600 seconds the stop becomes start + 3599 s, and CalcIntervalSize gives
    // back 3600.
    StopDateTime = IndexToTime(seconds - 1);
    CalcIntervalSize();
    RealInterval = false;
}

void TMonGraph::SetRealInterval(bool on)
{
    // Only switches the flag on; false is ignored here and is set only by the start, stop and
    // interval setters.
    if (!on || RealInterval)
        return;
    RealInterval = true;
    CalcIntervalSize();
}

// A stop before the start leaves an interval of one second, so that every
// division by the interval stays defined. The time grid moves with the
// interval, so the picture is drawn again.
void TMonGraph::CalcIntervalSize()
{
    // For example, a stop 719 s after the start gives 720.
    IntervalSize = ClampToInt(std::max<std::int64_t>(1, TimeToIndex(StopDateTime) + 1));
    SelectTimeStep();
    PlaceCursor();
    Redraw();
}

void TMonGraph::SetAutoYLimit(bool on)
{
    if (on == AutoYLimit)
        return;
    AutoYLimit = on;
    if (!on)
        return;
    // Starting bounds that any real value will replace; if nothing is found, low stays above high
    // and the 0 to 1 fallback is used.
    double low = 1e300;
    double high = -1e300;
    FindLimits(low, high);
    AutoYMin = low;
    AutoYMax = high;
    if (low <= high) {
        YMin = AutoYMin;
        SetYMax(AutoYMax);
    } else {
        AutoYMin = 0;
        AutoYMax = 1;
        SetYMax(1);
        SetYMin(0);
    }
    // YMin was moved behind its setter's back: choose the step for both.
    SelectYStep();
    Redraw();
}

// Only values count: a Values entry of 0 is no value unless the present
// flags say otherwise, and a MaxValues entry of 0 is always none.
void TMonGraph::FindLimits(double& low, double& high) const
{
    // Widens the running bounds by one value.
    auto take = [&](double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    };
    for (std::size_t g = 0; g < static_cast<std::size_t>(GraphCount); ++g) {
        const TGraphPoints& p = *Points[g];
        for (std::size_t j = 0; j < static_cast<std::size_t>(GraphSize); ++j) {
            if (EnablePresentArray ? p.PresentFlags[j] == 0 : p.Values[j] == 0)
                continue;
            take(p.Values[j]);
            if (p.MaxValues[j] != 0)
                take(p.MaxValues[j]);
        }
    }
}

void TMonGraph::SetCursorX(int x)
{
    if (x < 0 || x >= GraphSize || x == CursorX)
        return;
    // Rounds to the nearest second. For example, x = 10 with 3600 s over 720 points gives 50.5,
    // which becomes 50, capped at the interval's last second.
    const double second = static_cast<double>(x) * IntervalSize / GraphSize + 0.5;
    MoveCursor(x, ClampToInt(std::min<std::int64_t>(WholePart(second), IntervalSize - 1)));
}

double TMonGraph::GetCursorY() const
{
    // Reads 0 when the current curve or the cursor's point is out of range.
    const TGraphPoints* p = Stored(CurrentGraph, CursorX);
    return p ? p->Values[static_cast<std::size_t>(CursorX)] : 0;
}

void TMonGraph::SetCursorY(double value)
{
    TGraphPoints* p = Stored(CurrentGraph, CursorX);
    if (!p || !std::isfinite(value) || p->Values[static_cast<std::size_t>(CursorX)] == value)
        return;
    p->Values[static_cast<std::size_t>(CursorX)] = value;
    Change();
    Redraw();
}

void TMonGraph::SetCursorTime(TDateTime moment)
{
    // The moment is rounded to the nearest second; SetAbsCursorSecond then keeps it within the
    // interval.
    if (std::isfinite(moment))
        SetAbsCursorSecond(ClampToInt(TimeToIndex(moment)));
}

void TMonGraph::SetAbsCursorSecond(int second)
{
    second = std::clamp(second, 0, IntervalSize - 1);
    if (second != AbsCursorSecond)
        MoveCursor(CursorXOf(second), second);
}

// The point of a second, never beyond the last point.
int TMonGraph::CursorXOf(int second) const
{
    // For example, second 3599 with 720 points over 3600 s rounds to 720, which is then held at
    // 719.
    return ClampToInt(std::clamp<std::int64_t>(IndexToX(second), 0, GraphSize - 1));
}

void TMonGraph::MoveCursor(int x, int second)
{
    // Called once before the move for the old column and once after for the new one.
    PaintCursor();
    CursorX = x;
    AbsCursorSecond = second;
    CursorTime = IndexToTime(second);
    PaintCursor();
}

// After the interval or the size changed, the cursor stays on its second
// as far as the interval reaches.
void TMonGraph::PlaceCursor()
{
    // Paints nothing itself; its callers redraw the whole picture afterwards.
    AbsCursorSecond = std::clamp(AbsCursorSecond, 0, IntervalSize - 1);
    CursorX = CursorXOf(AbsCursorSecond);
    CursorTime = IndexToTime(AbsCursorSecond);
}

QPen TMonGraph::GetGraphPen(int g) const
{
    return g >= 0 && g < MaxGraphs ? GraphPens[static_cast<std::size_t>(g)] : QPen();
}

void TMonGraph::SetGraphPen(int g, const QPen& pen)
{
    if (g >= 0 && g < MaxGraphs)
        SetRedrawn(GraphPens[static_cast<std::size_t>(g)], pen);
}

TDateTime TMonGraph::IndexToTime(std::int64_t second) const
{
    return StartDateTime + static_cast<double>(second) / SecondsPerDay;
}

std::int64_t TMonGraph::TimeToIndex(TDateTime moment) const
{
    // Rounds to the nearest second by adding 0.5 and truncating toward zero.
    return WholePart((moment - StartDateTime) * SecondsPerDay + 0.5);
}

std::int64_t TMonGraph::IndexToX(std::int64_t second) const
{
    // For example, 720 points over 3600 s put second 1800 at 360.5, which becomes point 360.
    return WholePart(static_cast<double>(second) * GraphSize / IntervalSize + 0.5);
}

int TMonGraph::XtoScreen(double x) const
{
    return ClampToInt(WholePart(PlotLeft + x * ScaleX));
}

int TMonGraph::ScreenToX(int px) const
{
    // ScaleX is not positive when the widget is no wider than AddX + AddScale.
    if (ScaleX <= 0)
        return 0;
    const double a = (px - PlotLeft) / ScaleX;
    // Pixels left of the plot, and those within its first point, map to point 0.
    if (a < 1)
        return 0;
    return a < GraphSize ? static_cast<int>(a) : GraphSize - 1;
}

int TMonGraph::YtoScreen(double y) const
{
    // The negated test also sends NaN to the bottom. For example, with YMin 0, PlotBottom 200 and
    // ScaleY 1.8, y = 50 lands on pixel 110.
    if (!(y >= YMin))
        return PlotBottom;
    if (y > YMax)
        return PlotTop;
    return ClampToInt(WholePart(PlotBottom - ScaleY * (y - YMin)));
}

bool TMonGraph::SetGraphData(std::span<const double> values, int g)
{
    // Values beyond GraphSize are ignored; present flags and automatic limits are left as they
    // are.
    if (g < 0 || g >= GraphCount || values.size() < static_cast<std::size_t>(GraphSize))
        return false;
    CopyFinite(values, Points[static_cast<std::size_t>(g)]->Values);
    Change();
    Redraw();
    return true;
}

bool TMonGraph::SetGraphDataM(std::span<const double> values, int g)
{
    if (g < 0 || g >= GraphCount || values.size() < static_cast<std::size_t>(GraphSize))
        return false;
    CopyFinite(values, Points[static_cast<std::size_t>(g)]->MaxValues);
    Change();
    Redraw();
    return true;
}

void TMonGraph::ResetGraphData(int g, bool redraw)
{
    if (g < 0 || g >= GraphCount)
        return;
    Points[static_cast<std::size_t>(g)]->Clear();
    // These reset for every curve, not only curve g.
    AutoYMin = 0;
    AutoYMax = 0;
    if (redraw)
        Redraw();
}

// Gathers the samples that fall on one point: Values keeps the lowest and MaxValues the highest,
// with 0 meaning empty. Adding 5, then 3, then 7 leaves low 3 and high 7. A value of 0 is dropped,
// since it would read as no value.
void TMonGraph::AddPoint(int x, int g, double value, bool alarm)
{
    TGraphPoints* p = Stored(g, x);
    if (!p || value == 0 || !std::isfinite(value))
        return;
    const auto j = static_cast<std::size_t>(x);
    p->AlarmFlags[j] = alarm ? 1 : 0;
    p->PresentFlags[j] = 1;
    double& low = p->Values[j];
    double& high = p->MaxValues[j];
    if (low == 0) {
        low = value;
    } else if (high == 0) {
        if (value < low) {
            high = low;
            low = value;
        } else if (value > low) {
            high = value;
        }
    } else if (value > high) {
        high = value;
    } else if (value < low) {
        low = value;
    }
    CheckLimits(g, x);
}

// Unlike AddPoint, this overwrites both entries and accepts 0.
void TMonGraph::SetPoint(int x, int g, double value, double maxValue, bool alarm)
{
    TGraphPoints* p = Stored(g, x);
    if (!p || !std::isfinite(value) || !std::isfinite(maxValue))
        return;
    const auto j = static_cast<std::size_t>(x);
    p->Values[j] = value;
    p->MaxValues[j] = maxValue;
    p->AlarmFlags[j] = alarm ? 1 : 0;
    p->PresentFlags[j] = 1;
    CheckLimits(g, x);
}

TGraphPoint TMonGraph::GetPoint(int x, int g) const
{
    const TGraphPoints* p = Stored(g, x);
    if (!p)
        return {};
    const auto j = static_cast<std::size_t>(x);
    return {p->Values[j], p->MaxValues[j], p->AlarmFlags[j] != 0};
}

double TMonGraph::GetGraphPoint(int g, int x) const
{
    return GetPoint(x, g).Value;
}

// The limits keep a tenth of each value's size beyond it, on the side away
// from the value (also for negative values); a MaxValues entry of 0 is no
// second value and leaves them alone.
void TMonGraph::CheckLimits(int g, int x)
{
    const TGraphPoints* p = Stored(g, x);
    const auto j = static_cast<std::size_t>(x);
    if (!p || (EnablePresentArray && p->PresentFlags[j] == 0))
        return;
    const double a = p->Values[j];
    const double b = p->MaxValues[j];
    // For example, with AutoYMax at 0 a value of 50 raises it to 55, and a value of -20 below
    // AutoYMin 0 lowers that to -22.
    if (a < AutoYMin)
        AutoYMin = a - 0.1 * std::abs(a);
    if (b != 0 && b < AutoYMin)
        AutoYMin = b - 0.1 * std::abs(b);
    if (a > AutoYMax)
        AutoYMax = a + 0.1 * std::abs(a);
    if (b != 0 && b > AutoYMax)
        AutoYMax = b + 0.1 * std::abs(b);
    // Keeps a minimum span, so the later division by the span stays defined.
    if (AutoYMax - AutoYMin < 0.0001)
        AutoYMax = AutoYMin + 0.0001;
    if (!KeepAutoLimits)
        return;
    // YMin is set directly only when EnableAutoYMin is on; SetYMax then chooses the step and
    // redraws.
    if (EnableAutoYMin)
        YMin = AutoYMin;
    SetYMax(AutoYMax);
}

void TMonGraph::ShowGraph(int g)
{
    if (g >= 0 && g < GraphCount)
        SetRedrawn(GraphVisible[static_cast<std::size_t>(g)], true);
}

void TMonGraph::HideGraph(int g)
{
    if (g >= 0 && g < GraphCount)
        SetRedrawn(GraphVisible[static_cast<std::size_t>(g)], false);
}

bool TMonGraph::IsGraphVisible(int g) const
{
    return g >= 0 && g < GraphCount && GraphVisible[static_cast<std::size_t>(g)];
}

bool TMonGraph::SetPaintNums(std::span<const int> order)
{
    if (order.size() < static_cast<std::size_t>(GraphCount))
        return false;
    // Entries beyond GraphCount are ignored.
    std::copy_n(order.begin(), GraphCount, PaintNums.begin());
    Redraw();
    return true;
}

void TMonGraph::SelectTimeStep()
{
    // Aims for 4 grid lines on intervals up to five minutes and 6 otherwise. For example, 720 s
    // gives 720 / 120 = 6 and picks a 120 s step. On a tie the smaller step stays, because the
    // comparison is strict.
    const double k = IntervalSize <= 300 ? 4 : 6;
    TimeStep = TimeSteps[0];
    for (int step : TimeSteps)
        if (std::abs(static_cast<double>(IntervalSize) / step - k) < std::abs(static_cast<double>(IntervalSize) / TimeStep - k))
            TimeStep = step;
    TimeLabelFormat = TimeStep > 86399 ? "dd.mm" : TimeStep > 7200 ? "dd.mm hh:nn" : TimeStep > 30 ? "hh:nn" : "hh:nn:ss";
    // Grid lines fall on whole multiples of the step counted from the start
    // of the year.
    const TDateTime newYear = EncodeDateTime({DecodeDateTime(StartDateTime).Year, 1, 1});
    // The rounded seconds from the start of the year to the interval's start.
    const std::int64_t n = WholePart((IndexToTime(0) - newYear) * SecondsPerDay + 0.5);
    // Seconds from the start to the next multiple of the step. For example, n = 90 with a 60 s
    // step gives 30; when n is an exact multiple, this gives a whole step rather than 0.
    FirstTick = TimeStep - static_cast<int>(n % TimeStep);
}

void TMonGraph::SelectYStep()
{
    const double span = YMax - YMin;
    // A span below 0.00001, negative or NaN, keeps the current step.
    if (!(span >= 0.00001))
        return;
    // For example, the default 0 to 32768 with 5 labels gives a target of 6553.6, so the step is
    // 10000.
    const double target = YLabelOptimum == 0 ? span / 2 : span / YLabelOptimum;
    NetDY = 10000;
    for (double step : ValueSteps)
        if (step >= target) {
            NetDY = step;
            break;
        }
}

void TMonGraph::ResetGraphics()
{
    for (std::size_t g = 0; g < static_cast<std::size_t>(GraphCount); ++g)
        Points[g]->Clear();
    CurrentGraph = 0;
}

void TMonGraph::Redraw()
{
    NeedRedraw = true;
    CalcRegion();
    update();
}

void TMonGraph::CalcRegion()
{
    PlotLeft = AddX;
    PlotTop = AddScale;
    PlotRight = width() - AddScale;
    PlotBottom = height() - AddY;
    const double span = YMax - YMin;
    // Pixels per value unit, or 0 when the span is too small to scale.
    ScaleY = span < 0.001 ? 0 : (PlotBottom - PlotTop) / span;
    // Pixels per point. For example, width 210 with the default margins gives 165 / 720.
    ScaleX = static_cast<double>(width() - AddScale - AddX) / GraphSize;
}

void TMonGraph::Change()
{
    Q_EMIT OnChange(this);
}

void TMonGraph::resizeEvent(QResizeEvent* event)
{
    // The plot region depends on the widget's size, so it is recomputed before the repaint.
    Redraw();
    QWidget::resizeEvent(event);
}

void TMonGraph::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        Redraw();
    QWidget::changeEvent(event);
}

void TMonGraph::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left) {
        // Arrow keys move the cursor by one second; at either end of the interval they emit the
        // matching scroll signal instead.
        if (AbsCursorSecond > 0)
            SetAbsCursorSecond(AbsCursorSecond - 1);
        else
            Q_EMIT OnLeftScroll(this);
    } else if (event->key() == Qt::Key_Right) {
        if (AbsCursorSecond < IntervalSize - 1)
            SetAbsCursorSecond(AbsCursorSecond + 1);
        else
            Q_EMIT OnRightScroll(this);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    Change();
    event->accept();
}

void TMonGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Maps the click's pixel to a point, and from there to the cursor's second.
    SetCursorX(ScreenToX(static_cast<int>(event->position().x())));
    Change();
    event->accept();
}
