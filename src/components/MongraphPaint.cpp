// The drawing steps of the graph control.
#include "components/Mongraph.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// No family of grid lines, ticks or labels draws more than this many, so no
// setting of steps and limits can keep the window busy.
constexpr std::size_t MaxMarks = 10000;

// Premultiplied ARGB keeps the transparent fill, so with Transparent set the area outside the plot
// stays see-through in both the window bitmap and exported images.
constexpr QImage::Format BitmapFormat = QImage::Format_ARGB32_Premultiplied;

// A polyline in one colour that keeps at most four vertices per pixel
// column (where it enters, its lowest, its highest, where it leaves): the
// same pixels as every point, however many points share a column.
class TColumnPolyline {
public:
    // A point in the open column only widens its range and moves its exit; a new x closes that
    // column first. For example, (5,10), (5,3), (5,7) and then (6,4) store the vertices (5,10),
    // (5,3), (5,10), (5,7) and open column 6.
    void Add(QPoint at)
    {
        if (Open && at.x() == X) {
            Low = std::min(Low, at.y());
            High = std::max(High, at.y());
            Exit = at.y();
            return;
        }
        EndColumn();
        X = at.x();
        Entry = Low = High = Exit = at.y();
        Open = true;
    }

    // Flushes the open column and draws only when two or more vertices exist, since a single
    // vertex is no line. It then empties the line so the next Add starts a new run.
    void Draw(QPainter& p, const QPen& pen)
    {
        EndColumn();
        if (Line.size() > 1) {
            p.setPen(pen);
            p.drawPolyline(Line);
        }
        Line.clear();
    }

    // True only when no column is open and no vertex is stored, which is the state Draw leaves
    // behind.
    bool Empty() const { return !Open && Line.isEmpty(); }

private:
    // Drops a vertex equal to the last one, so a column whose entry is also its lowest point adds
    // that point once.
    void Append(int y)
    {
        const QPoint vertex(X, y);
        if (Line.isEmpty() || Line.back() != vertex)
            Line << vertex;
    }

    // The order entry, low, high, exit joins each column to its neighbours where the data came in
    // and where it left.
    void EndColumn()
    {
        if (!Open)
            return;
        Append(Entry);
        Append(Low);
        Append(High);
        Append(Exit);
        Open = false;
    }

    QPolygon Line;
    int X = 0;
    int Entry = 0;
    int Low = 0;
    int High = 0;
    int Exit = 0;
    bool Open = false;
};

// Lines in one colour; lines that stay in one pixel column join the one
// before them in that column, so dense data costs one line per column.
class TLineBatch {
public:
    // A vertical segment in the same column as a vertical last line replaces that line with one
    // spanning all four ends. For example, (7,20)-(7,30) followed by (7,25)-(7,40) becomes
    // (7,20)-(7,40). Any other segment is appended.
    void Add(QPoint a, QPoint b)
    {
        if (a.x() == b.x() && !Lines.empty() && Lines.back().x1() == a.x() && Lines.back().x2() == a.x()) {
            QLine& last = Lines.back();
            const int top = std::min({last.y1(), last.y2(), a.y(), b.y()});
            const int bottom = std::max({last.y1(), last.y2(), a.y(), b.y()});
            last = QLine(a.x(), top, a.x(), bottom);
            return;
        }
        Lines.emplace_back(a, b);
    }

    // All batched lines go out in one drawLines call with one pen.
    void Draw(QPainter& p, const QPen& pen) const
    {
        p.setPen(pen);
        p.drawLines(Lines.data(), static_cast<int>(Lines.size()));
    }

private:
    std::vector<QLine> Lines;
};

// The pen is taken by value, so only the copy changes colour and the caller's pen keeps its own.
QPen InColor(QPen pen, const QColor& color)
{
    pen.setColor(color);
    return pen;
}

// The platform's general number text: up to 15 significant digits.
QString NumberText(double v)
{
    // The default locale sets the decimal sign. Group separators are turned off so 12345 stays
    // 12345, and 'g' switches to exponent form for very large or small values.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', 15);
}

}  // namespace

// A size change replaces the bitmap and forces a full render. CalcRegion runs before anything else
// so that every later step uses the current plot geometry.
void TMonGraph::paintEvent(QPaintEvent* event)
{
    if (Bitmap.size() != size()) {
        Bitmap = QImage(size(), BitmapFormat);
        NeedRedraw = true;
    }
    CalcRegion();
    // The image is null when the widget has no width or no height, and then nothing is painted.
    if (Bitmap.isNull())
        return;
    // A pending full render is skipped when the exposed area lies inside the strip that
    // RepaintInterval has just refreshed, so a strip update does not cost a whole redraw.
    if (NeedRedraw && !FreshStrip.contains(event->rect()))
        RenderBitmap();
    // The strip excuses only the one paint that its own update() triggers.
    FreshStrip = QRect();
    QPainter p(this);
    p.drawImage(event->rect(), Bitmap, event->rect());
    // The cursor is drawn on the window, not in the bitmap, so moving it needs no re-render.
    if (ShowCursor)
        DrawCursor(p);
}

// Scales come last so that labels lie over everything else, and clearing NeedRedraw lets later
// paints just copy the bitmap.
void TMonGraph::RenderBitmap()
{
    Bitmap.fill(Qt::transparent);
    QPainter p(&Bitmap);
    DrawBackground(p);
    DrawLayers(p, 0, GraphSize - 1);
    DrawScales(p);
    NeedRedraw = false;
}

// Redraws only the columns between two times. Indexes are clamped to 0..GraphSize-1, and a stale
// bitmap or an empty range falls back to Redraw. Setting NeedRedraw together with FreshStrip means
// the strip's own paint copies the patched bitmap, while any other paint renders everything again.
void TMonGraph::RepaintInterval(TDateTime from, TDateTime to)
{
    CalcRegion();
    const std::int64_t first = std::max<std::int64_t>(0, IndexToX(TimeToIndex(from)));
    const std::int64_t last = std::min<std::int64_t>(GraphSize - 1, IndexToX(TimeToIndex(to)));
    if (Bitmap.size() != size() || Bitmap.isNull() || first > last) {
        Redraw();
        return;
    }
    // A scratch image of the whole widget lets the layer code draw in its usual coordinates.
    QImage fresh(size(), BitmapFormat);
    fresh.fill(Qt::transparent);
    {
        QPainter p(&fresh);
        DrawBackground(p);
        DrawLayers(p, first, last);
    }
    // The strip runs from one pixel right of the first column to one pixel left of the last, from
    // the plot's top to its bottom, so the outermost columns keep the pixels they already had.
    const QRect strip(QPoint(XtoScreen(static_cast<double>(first)) + 1, PlotTop),
                      QPoint(XtoScreen(static_cast<double>(last)) - 1, PlotBottom));
    QPainter onBitmap(&Bitmap);
    // Source mode replaces the strip's pixels instead of blending over them; with transparent
    // pixels, blending would keep the old lines.
    onBitmap.setCompositionMode(QPainter::CompositionMode_Source);
    onBitmap.drawImage(strip, fresh, strip);
    NeedRedraw = true;
    FreshStrip = strip;
    update(strip);
}

// Renders into the caller's image apart from the window bitmap and without the cursor. Zero size
// leaves a null image, and leaving out the background keeps the image transparent.
void TMonGraph::ExportImage(QImage& bitmap, bool withBackground, bool withNumbers)
{
    bitmap = QImage(size(), BitmapFormat);
    if (bitmap.isNull())
        return;
    bitmap.fill(Qt::transparent);
    CalcRegion();
    QPainter p(&bitmap);
    if (withBackground)
        DrawBackground(p);
    DrawLayers(p, 0, GraphSize - 1);
    DrawScales(p);
    if (withNumbers)
        DrawNumbers(p);
}

void TMonGraph::PaintCursor()
{
    // Only schedules a repaint of the cursor's column; paintEvent then copies the bitmap there and
    // draws the cursor again.
    update(CursorColumn());
}

QRect TMonGraph::CursorColumn() const
{
    const int x = CursorScreenX();
    const int w = std::max(1, CursorPen.width());
    // The pen width is added on each side and beyond the top and bottom. With x = 100 and width 2,
    // the columns are 98..102.
    return QRect(x - w, PlotTop - w, 2 * w + 1, PlotBottom - PlotTop + 2 * w + 1);
}

int TMonGraph::CursorScreenX() const
{
    // In step mode each value fills its column, so the cursor sits in the middle: CursorX 3 maps
    // to index 3.5.
    return XtoScreen(CursorX + (StepOut ? 0.5 : 0.0));
}

void TMonGraph::DrawCursor(QPainter& p) const
{
    p.save();
    // NotDestination inverts the pixels under the pen whatever its colour, so the cursor shows on
    // any background.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(CursorPen);
    const int x = CursorScreenX();
    p.drawLine(x, PlotTop, x, PlotBottom);
    p.restore();
}

void TMonGraph::DrawBackground(QPainter& p) const
{
    // The area outside the plot is filled only when the graph is not transparent, while the plot
    // itself is always filled with GrColor.
    if (!Transparent)
        p.fillRect(rect(), GrColor);
    p.fillRect(QRect(PlotLeft, PlotTop, PlotRight - PlotLeft, PlotBottom - PlotTop), GrColor);
}

void TMonGraph::DrawLayers(QPainter& p, std::int64_t first, std::int64_t last) const
{
    // The net lies beneath the graphs, and the axes and border lie over them.
    DrawNet(p);
    DrawGraphs(p, first, last);
    DrawAxes(p);
    DrawBorder(p);
}

std::vector<double> TMonGraph::Levels(double step) const
{
    std::vector<double> levels;
    // Starts at the first multiple of step at or above YMin and stops below YMax. YMin -5, YMax 10
    // and step 4 give -4, 0, 4, 8. A zero step makes the first level NaN, and the negated test
    // then ends the list at once.
    const double first = std::ceil(YMin / step);
    for (std::size_t k = 0; k < MaxMarks; ++k) {
        const double level = (first + static_cast<double>(k)) * step;
        if (!(level < YMax))
            break;
        levels.push_back(level);
    }
    return levels;
}

std::vector<std::int64_t> TMonGraph::TimePositions(std::int64_t start, std::int64_t spacing) const
{
    std::vector<std::int64_t> seconds;
    // MaxMarks also ends the loop when spacing is zero or negative.
    for (std::int64_t s = start; s < IntervalSize && seconds.size() < MaxMarks; s += spacing)
        seconds.push_back(s);
    return seconds;
}

std::vector<std::int64_t> TMonGraph::GridSeconds() const
{
    return TimePositions(FirstTick, TimeStep);
}

// Marks every `spacing` seconds, aligned like the time grid.
std::vector<std::int64_t> TMonGraph::SpacedSeconds(std::int64_t spacing) const
{
    // Callers pass a spacing of at least 1. Marks share the grid's phase: FirstTick 90 with
    // spacing 60 gives 30, 90, 150. A zero offset starts at spacing, not 0, so 120 with 60 gives
    // 60, 120 and onward.
    const std::int64_t offset = FirstTick % spacing;
    return TimePositions(offset == 0 ? spacing : offset, spacing);
}

std::int64_t TMonGraph::MiniLabelSeconds() const
{
    // MiniLabelsTime is scaled by 86400, so 0.25 gives 21600 seconds. The 1e15 cap keeps llround
    // in range, and the floor of 1 keeps the spacing from being zero.
    return std::max<std::int64_t>(1, std::llround(std::min(MiniLabelsTime * 86400, 1e15)));
}

int TMonGraph::SecondToScreen(std::int64_t second) const
{
    return XtoScreen(static_cast<double>(IndexToX(second)));
}

std::vector<int> TMonGraph::LabelColumns() const
{
    std::vector<int> columns;
    // Columns start at index 0 and advance by LabelDX, ending before GraphSize.
    for (std::int64_t x = 0; x < GraphSize && columns.size() < MaxMarks; x += LabelDX)
        columns.push_back(XtoScreen(static_cast<double>(x)));
    return columns;
}

std::vector<int> TMonGraph::LabelRows() const
{
    std::vector<int> rows;
    for (std::size_t k = 0; k < MaxMarks; ++k) {
        // Unlike Levels, the rows start at YMin itself and step by LabelDY from there.
        const double level = YMin + static_cast<double>(k) * LabelDY;
        if (!(level < YMax))
            break;
        rows.push_back(YtoScreen(level));
    }
    return rows;
}

void TMonGraph::DrawNet(QPainter& p) const
{
    // ViewNet gates only the grid and the mini labels; the label net has its own switch.
    if (ViewNet) {
        p.setPen(NetPen);
        if (AbsPointNet)
            DrawPointNet(p);
        else
            DrawGridLines(p);
        if (ShowMiniLabels)
            DrawMiniLabels(p);
    }
    if (LabelNet)
        DrawLabelNet(p);
}

void TMonGraph::DrawGridLines(QPainter& p) const
{
    for (std::int64_t s : GridSeconds()) {
        const int x = SecondToScreen(s);
        p.drawLine(x, PlotTop, x, PlotBottom);
    }
    for (double level : Levels(NetDY)) {
        const int y = YtoScreen(level);
        p.drawLine(PlotLeft, y, PlotRight, y);
    }
}

void TMonGraph::DrawPointNet(QPainter& p) const
{
    std::size_t marks = 0;
    // One counter shared by both loops caps all squares together at MaxMarks, and each square is
    // 3x3 pixels centred on its point.
    auto square = [&](int x, int y) {
        if (++marks <= MaxMarks)
            p.fillRect(x - 1, y - 1, 3, 3, NetPen.color());
    };
    // The first family puts a square on every grid time at each fine level.
    const std::vector<double> fine = Levels(MiniLabelStep);
    for (std::int64_t s : GridSeconds())
        for (std::size_t k = 0; k < fine.size() && marks < MaxMarks; ++k)
            square(SecondToScreen(s), YtoScreen(fine[k]));
    // The second family puts a square on every grid level at half the mini-label spacing, never
    // less than 1 second.
    const std::vector<std::int64_t> halves = SpacedSeconds(std::max<std::int64_t>(1, MiniLabelSeconds() / 2));
    for (double level : Levels(NetDY))
        for (std::size_t k = 0; k < halves.size() && marks < MaxMarks; ++k)
            square(SecondToScreen(halves[k]), YtoScreen(level));
}

void TMonGraph::DrawMiniLabels(QPainter& p) const
{
    constexpr int tick = 4;  // 5 pixels with both ends
    // Short ticks point inward from both plot edges, on the left and right for levels and on the
    // top and bottom for times.
    for (double level : Levels(MiniLabelStep)) {
        const int y = YtoScreen(level);
        p.drawLine(PlotLeft, y, PlotLeft + tick, y);
        p.drawLine(PlotRight - tick, y, PlotRight, y);
    }
    for (std::int64_t s : SpacedSeconds(MiniLabelSeconds())) {
        const int x = SecondToScreen(s);
        p.drawLine(x, PlotTop, x, PlotTop + tick);
        p.drawLine(x, PlotBottom - tick, x, PlotBottom);
    }
}

void TMonGraph::DrawLabelNet(QPainter& p) const
{
    // The label net uses the axis pen, not NetPen.
    p.setPen(QPen(AxisColor, AxisWidth));
    for (int x : LabelColumns())
        p.drawLine(x, PlotTop, x, PlotBottom);
    for (int y : LabelRows())
        p.drawLine(PlotLeft, y, PlotRight, y);
}

bool TMonGraph::Present(const TGraphPoints& points, std::int64_t j) const
{
    const auto i = static_cast<std::size_t>(j);
    // Without the flag array, only a value strictly above YMin counts, so values at YMin mark
    // gaps.
    return EnablePresentArray ? points.PresentFlags[i] != 0 : points.Values[i] > YMin;
}

void TMonGraph::DrawGraphs(QPainter& p, std::int64_t first, std::int64_t last) const
{
    // PaintNums sets the drawing order: earlier places lie beneath later ones. Out-of-range or
    // hidden entries are skipped.
    for (std::size_t place = 0; place < static_cast<std::size_t>(GraphCount); ++place) {
        const int g = PaintNums[place];
        if (g < 0 || g >= GraphCount || !GraphVisible[static_cast<std::size_t>(g)])
            continue;
        const TGraphPoints& points = *Points[static_cast<std::size_t>(g)];
        const QPen& pen = GraphPens[static_cast<std::size_t>(g)];
        if (StepOut)
            DrawSteps(p, points, pen, first, last);
        else
            DrawLines(p, points, pen, first, last);
    }
}

// A line from each present point to the next present one, in the alarm
// colour where the later point is alarmed, and a bar up to the largest
// value where the point has one.
void TMonGraph::DrawLines(QPainter& p, const TGraphPoints& points, const QPen& pen, std::int64_t first,
                          std::int64_t last) const
{
    const QPen pens[2] = {pen, InColor(pen, AlarmColor)};
    TColumnPolyline run;
    bool runAlarm = false;
    TLineBatch bars[2];
    QPoint previous;
    bool previousPresent = false;
    // A segment needs both its points present and takes its colour from the later point. When the
    // colour changes, the run is flushed and restarted at the previous point so that colours meet
    // with no gap. With points 0..3 present and only 2 alarmed, the run from 0 to 1 is normal, 1
    // to 2 is alarm and 2 to 3 is normal.
    for (std::int64_t j = first; j <= last; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const bool present = Present(points, j);
        const QPoint at(XtoScreen(static_cast<double>(j)), YtoScreen(points.Values[i]));
        if (present && previousPresent) {
            const bool alarm = points.AlarmFlags[i] != 0;
            if (run.Empty() || alarm != runAlarm) {
                run.Draw(p, pens[runAlarm]);
                run.Add(previous);
                runAlarm = alarm;
            }
            run.Add(at);
            // Only points that end a segment get a bar, in the segment's colour, and bars are
            // drawn after all runs so they lie over the lines.
            if (points.MaxValues[i] != 0)
                bars[alarm].Add(at, QPoint(at.x(), YtoScreen(points.MaxValues[i])));
        } else {
            run.Draw(p, pens[runAlarm]);
        }
        // The previous point is kept even when absent, so the next present point does not connect
        // across the gap.
        previous = at;
        previousPresent = present;
    }
    run.Draw(p, pens[runAlarm]);
    bars[0].Draw(p, pens[0]);
    bars[1].Draw(p, pens[1]);
}

// Each value held from its point to the next one, then a step to the next
// value; a point with a largest value is a bar between its two values.
void TMonGraph::DrawSteps(QPainter& p, const TGraphPoints& points, const QPen& pen, std::int64_t first,
                          std::int64_t last) const
{
    TLineBatch lines[2];
    for (std::int64_t j = first; j <= last; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const double value = points.Values[i];
        // This test differs from Present: without flags, a value must be nonzero and no higher
        // than YMax.
        const bool qualifies = EnablePresentArray ? points.PresentFlags[i] != 0 : value != 0 && value <= YMax;
        if (!qualifies)
            continue;
        const bool alarm = points.AlarmFlags[i] != 0;
        const int y = YtoScreen(value);
        // A point with a largest value draws only a bar at its column centre, with neither a hold
        // nor a riser.
        if (points.MaxValues[i] != 0) {
            const int centre = XtoScreen(static_cast<double>(j) + 0.5);
            lines[alarm].Add(QPoint(centre, y), QPoint(centre, YtoScreen(points.MaxValues[i])));
            continue;
        }
        const int x = XtoScreen(static_cast<double>(j));
        const int next = XtoScreen(static_cast<double>(j + 1));
        // Without flags, a value below YMin draws no hold, but its riser to the next value is
        // still drawn.
        if (EnablePresentArray || value >= YMin)
            lines[alarm].Add(QPoint(x, y), QPoint(next, y));
        // The riser sits at the next column's left edge and is alarmed if either point is. It is
        // skipped at the last index, since i+1 lies beyond the range.
        if (j < last)
            lines[alarm || points.AlarmFlags[i + 1] != 0].Add(QPoint(next, y), QPoint(next, YtoScreen(points.Values[i + 1])));
    }
    // Alarm lines are drawn second, so they lie on top.
    lines[0].Draw(p, pen);
    lines[1].Draw(p, InColor(pen, AlarmColor));
}

void TMonGraph::DrawAxes(QPainter& p) const
{
    if (!ShowAxis)
        return;
    // Both axes reach LabelH past the plot corner and end at arrowheads EdgeLen from the right and
    // top edges, half as wide as they are long.
    const int right = width() - 1;
    const int half = EdgeLen / 2;
    p.setPen(QPen(AxisColor, AxisWidth));
    p.drawLine(PlotLeft - LabelH, PlotBottom, width() - EdgeLen, PlotBottom);
    p.drawLine(PlotLeft, PlotBottom + LabelH, PlotLeft, EdgeLen);
    for (int x : LabelColumns())
        p.drawLine(x, PlotBottom, x, PlotBottom + LabelH);
    for (int y : LabelRows())
        p.drawLine(PlotLeft - LabelH, y, PlotLeft, y);
    p.setPen(Qt::NoPen);
    p.setBrush(AxisColor);
    const QPoint along[3] = {{width() - EdgeLen, PlotBottom - half}, {right, PlotBottom}, {width() - EdgeLen, PlotBottom + half}};
    const QPoint up[3] = {{PlotLeft - half, EdgeLen}, {PlotLeft, 1}, {PlotLeft + half, EdgeLen}};
    p.drawPolygon(along, 3);
    p.drawPolygon(up, 3);
    p.setBrush(Qt::NoBrush);
}

void TMonGraph::DrawBorder(QPainter& p) const
{
    if (!ShowBorder)
        return;
    // The rectangle is inset by half the pen width so the stroke stays inside the plot; a width of
    // 0 counts as 1.
    const int w = std::max(1, BorderPen.width());
    p.setPen(BorderPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(PlotLeft + w / 2, PlotTop + w / 2, PlotRight - PlotLeft - w, PlotBottom - PlotTop - w);
}

void TMonGraph::DrawScales(QPainter& p) const
{
    p.setFont(ScaleFont);
    p.setPen(ScaleFontColor);
    const QFontMetrics metrics(ScaleFont);
    // This is the offset from the baseline to the text's centre, so each label is centred on its
    // level.
    const int middle = (metrics.ascent() - metrics.descent()) / 2;
    if (ShowScaleY) {
        auto label = [&](double v) {
            const QString text = NumberText(v);
            p.drawText(PlotLeft - 2 - metrics.horizontalAdvance(text), YtoScreen(v) + middle, text);
        };
        // YMin gets its own label unless it is zero; a zero level from the list is labelled only
        // when ShowZero is set.
        if (YMin != 0)
            label(YMin);
        for (double level : Levels(NetDY))
            if (level != 0 || ShowZero)
                label(level);
    }
    if (!ShowScaleX)
        return;
    // Each time label is centred on its grid line and dropped if it would pass PlotRight.
    for (std::int64_t s : GridSeconds()) {
        const QString text = QString::fromStdString(FormatDateTime(TimeLabelFormat, IndexToTime(s)));
        const int w = metrics.horizontalAdvance(text);
        const int left = SecondToScreen(s) - w / 2;
        if (left + w <= PlotRight)
            p.drawText(left, PlotBottom + 2 + metrics.ascent(), text);
    }
}

// At each grid time that falls within the columns, writes each graph's 1-based number at its
// present point, placed at the largest value when that is positive and at the value otherwise.
void TMonGraph::DrawNumbers(QPainter& p) const
{
    p.setFont(ScaleFont);
    p.setPen(ScaleFontColor);
    const QFontMetrics metrics(ScaleFont);
    const int middle = (metrics.ascent() - metrics.descent()) / 2;
    for (std::int64_t s : GridSeconds()) {
        const std::int64_t j = IndexToX(s);
        if (j < 0 || j >= GraphSize)
            continue;
        const auto i = static_cast<std::size_t>(j);
        for (std::size_t g = 0; g < static_cast<std::size_t>(GraphCount); ++g) {
            const TGraphPoints& points = *Points[g];
            if (!Present(points, j))
                continue;
            const double at = points.MaxValues[i] > 0 ? points.MaxValues[i] : points.Values[i];
            const QString text = QString::number(g + 1);
            const int w = metrics.horizontalAdvance(text);
            const int left = XtoScreen(static_cast<double>(j)) - w / 2;
            if (left + w <= PlotRight)
                p.drawText(left, YtoScreen(at) + middle, text);
        }
    }
}
