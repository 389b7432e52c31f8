/*
 * Checks TMonGraph, a widget that plots several curves of points spread over a time interval, with
 * a grid, scales, a cursor and alarm colours. PlotOf sets up the plot so that point j and value v
 * fall on known pixels (X and Y), and most tests then read pixel colours from ExportImage or grab.
 * The tests also cover choosing the grid steps, storing each point's lowest and highest value,
 * refusing settings out of range, growing the storage, gaps for missing values, paint order,
 * cursor movement and its signals, automatic limits, demo data, and shapes at the edges of what
 * the widget accepts.
 */
#include "components/Mongraph.h"

#include "GuiTestApp.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// TDateTime counts in days, so one second is 1/86400.
constexpr double Second = 1.0 / 86400;
const TDateTime T0 = EncodeDateTime({2024, 1, 15});
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Colour names in the form QColor::name gives them. Silver is the plot background, yellow the
// first curve, red the alarm colour set in the tests and black the net, axes and text.
constexpr const char* Silver = "#c0c0c0";
constexpr const char* Yellow = "#ffff00";
constexpr const char* Red = "#ff0000";
constexpr const char* Black = "#000000";

// A graph of `points` points over `seconds` seconds from `start`, drawn
// `px` pixels per point into a plot 100 pixels high for the values 0 to 100,
// without the net: point j starts at x = 30 + j * px, value v lies at
// y = 115 - v (the default margins 30 left, 15 top and right, 20 below).
std::unique_ptr<TMonGraph> PlotOf(int points, int px = 1, int seconds = 720, TDateTime start = T0)
{
    GuiTestApp();
    auto graph = std::make_unique<TMonGraph>();
    // Left margin plus the points plus the right margin wide, and 100 pixels of plot between the
    // top and bottom margins, so one value unit is one pixel.
    graph->resize(30 + points * px + 15, 15 + 100 + 20);
    EXPECT_TRUE(graph->SetGraphSize(points));
    graph->SetStartDateTime(start);
    graph->SetIntervalSize(seconds);
    graph->SetYMin(0);
    graph->SetYMax(100);
    // The net is off, so grid lines cannot land on the sampled pixels.
    graph->SetViewNet(false);
    return graph;
}

int X(int j, int px = 1)
{
    return 30 + j * px;
}

int Y(double v)
{
    // Truncates, so callers pass whole values. For example Y(50) is 65.
    return 115 - static_cast<int>(v);
}

QImage Picture(TMonGraph& graph, bool withNumbers = false)
{
    QImage image;
    // The second flag draws the background (with false, empty pixels stay transparent); the third
    // draws curve numbers.
    graph.ExportImage(image, true, withNumbers);
    return image;
}

std::string ColorAt(const QImage& image, int x, int y)
{
    // Only the colour is compared; alpha is not part of the name.
    return QColor(image.pixel(x, y)).name().toStdString();
}

// Whether the box holds a dark pixel, as text in black leaves (its edges
// are smoothed, so not every pixel is black).
bool AnyDark(const QImage& image, const QRect& box)
{
    // A pixel counts if it is drawn at all (alpha above 0) and darker than gray level 100.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 100)
                return true;
    return false;
}

std::vector<double> Flat(int points, double value)
{
    return std::vector<double>(static_cast<std::size_t>(points), value);
}

TEST(MonGraph, TimeStepFollowsTheInterval)
{
    struct Case {
        int Seconds;
        double StartSeconds;
        int Step;
        const char* Format;
        int FirstTick;
    };
    // The step splits the interval into about six parts: 720 / 120 = 6. Grid lines fall on whole
    // multiples of the step counted from the start of the day, so a start at 90 s puts the first
    // one 30 s in, and a start at 5 s with a 10 s step puts it at 5. Ten seconds is the smallest
    // step, so a 1-second interval still gets 10.
    const Case cases[] = {
        {720, 0, 120, "hh:nn", 120},  // 720 / 120 = 6
        {720, 90, 120, "hh:nn", 30},  // lines on whole 2 minutes of the year
        {300, 0, 60, "hh:nn", 60},    // k = 4: 300 / 60 lies 1 from it, 300 / 120 1.5
        {86400, 0, 14400, "dd.mm hh:nn", 14400},
        {30, 5, 10, "hh:nn:ss", 5},
        {7 * 86400, 0, 86400, "dd.mm", 86400},
        {1, 0, 10, "hh:nn:ss", 10},
    };
    for (const auto& c : cases) {
        auto graph = PlotOf(720, 1, c.Seconds, T0 + c.StartSeconds * Second);
        EXPECT_EQ(graph->GetTimeStep(), c.Step) << c.Seconds;
        EXPECT_EQ(graph->GetTimeLabelFormat(), c.Format) << c.Seconds;
        EXPECT_EQ(graph->GetFirstTick(), c.FirstTick) << c.Seconds;
        // The stop time is the start plus the interval less one second.
        EXPECT_NEAR(graph->GetStopDateTime(), graph->IndexToTime(c.Seconds - 1), Second / 1000) << c.Seconds;
    }
}

TEST(MonGraph, ValueStepFollowsTheLimits)
{
    struct Case {
        double Min, Max;
        int Optimum;
        double NetDY;
    };
    // The step aims at the span divided by the optimum count and takes a step value near it: for 0
    // to 3, the target 0.6 gives 1. With no optimum the step is half the span. 10,000 is the
    // largest step. A span below 0.00001 keeps the preset 7.
    const Case cases[] = {
        {0, 100, 5, 20},       // target 20
        {0, 3, 5, 1},          // target 0.6
        {0, 100, 0, 50},       // no optimum: half the span
        {0, 1e9, 5, 10000},    // beyond every step
        {-0.001, 0, 5, 0.0002},
        {0, 0.000001, 5, 7},   // a span below 0.00001 leaves the step as it was
    };
    for (const auto& c : cases) {
        auto graph = PlotOf(720);
        graph->SetNetDY(7);
        graph->SetYLabelOptimum(c.Optimum);
        graph->SetYMin(c.Min);
        graph->SetYMax(c.Max);
        graph->SelectYStep();
        EXPECT_DOUBLE_EQ(graph->GetNetDY(), c.NetDY) << c.Min << " " << c.Max;
    }
}

TEST(MonGraph, AddPointKeepsTheSmallestAndTheLargestValue)
{
    struct Case {
        std::vector<double> Added;
        double Value, MaxValue;
    };
    // Value keeps the smallest value and MaxValue the largest, but MaxValue stays 0 unless a
    // larger value follows the first. A 0 after 5 is not taken as smaller, NaN and both infinities
    // are ignored, and a point that stays 0 keeps no alarm.
    const Case cases[] = {
        {{5, 3, 8}, 3, 8},   {{5}, 5, 0},      {{5, 5}, 5, 0},     {{5, 8, 3}, 3, 8},
        {{5, 3, 4}, 3, 5},   {{5, 0}, 5, 0},   {{0}, 0, 0},        {{NaN, 5, Inf}, 5, 0},
        {{-Inf, -2, 7}, -2, 7},
    };
    for (const auto& c : cases) {
        auto graph = PlotOf(720);
        for (double v : c.Added)
            graph->AddPoint(10, 1, v, true);
        const TGraphPoint p = graph->GetPoint(10, 1);
        EXPECT_EQ(p.Value, c.Value) << ::testing::PrintToString(c.Added);
        EXPECT_EQ(p.MaxValue, c.MaxValue) << ::testing::PrintToString(c.Added);
        EXPECT_EQ(p.Alarm, c.Value != 0) << ::testing::PrintToString(c.Added);
    }
    // Points and curves outside the graph are ignored.
    auto graph = PlotOf(720);
    // Index 720 is one past the last point, and curve 3 is outside the curves the graph has; these
    // writes are dropped and reading them back gives 0.
    graph->AddPoint(720, 0, 5, false);
    graph->AddPoint(-1, 0, 5, false);
    graph->AddPoint(0, 3, 5, false);
    graph->SetPoint(0, -1, 5, 6, false);
    EXPECT_EQ(graph->GetPoint(720, 0).Value, 0);
    EXPECT_EQ(graph->GetGraphPoint(3, 0), 0);
    EXPECT_EQ(graph->GetGraphPoint(0, 0), 0);
}

TEST(MonGraph, SettingsOutsideTheirRangesAreRefused)
{
    struct Case {
        const char* Name;
        std::function<void(TMonGraph&)> Set;
        std::function<double(const TMonGraph&)> Get;
    };
    // The refused values: counts of 0 and 33, sizes of 2 and 40,000,000, a current graph that does
    // not exist, steps that are zero, negative or NaN, and limits or a start time that are NaN or
    // infinite.
    const Case cases[] = {
        {"GraphCount 0", [](TMonGraph& g) { EXPECT_FALSE(g.SetGraphCount(0)); }, [](const TMonGraph& g) { return g.GetGraphCount(); }},
        {"GraphCount 33", [](TMonGraph& g) { EXPECT_FALSE(g.SetGraphCount(33)); }, [](const TMonGraph& g) { return g.GetGraphCount(); }},
        {"GraphSize 2", [](TMonGraph& g) { EXPECT_FALSE(g.SetGraphSize(2)); }, [](const TMonGraph& g) { return g.GetGraphSize(); }},
        {"GraphSize 40,000,000", [](TMonGraph& g) { EXPECT_FALSE(g.SetGraphSize(40'000'000)); }, [](const TMonGraph& g) { return g.GetGraphSize(); }},
        {"CurrentGraph 3", [](TMonGraph& g) { g.SetCurrentGraph(3); }, [](const TMonGraph& g) { return g.GetCurrentGraph(); }},
        {"CurrentGraph -1", [](TMonGraph& g) { g.SetCurrentGraph(-1); }, [](const TMonGraph& g) { return g.GetCurrentGraph(); }},
        {"LabelDX 0", [](TMonGraph& g) { g.SetLabelDX(0); }, [](const TMonGraph& g) { return g.GetLabelDX(); }},
        {"NetDX -5", [](TMonGraph& g) { g.SetNetDX(-5); }, [](const TMonGraph& g) { return g.GetNetDX(); }},
        {"NetDY 0", [](TMonGraph& g) { g.SetNetDY(0); }, [](const TMonGraph& g) { return g.GetNetDY(); }},
        {"NetDY NaN", [](TMonGraph& g) { g.SetNetDY(NaN); }, [](const TMonGraph& g) { return g.GetNetDY(); }},
        {"LabelDY -1", [](TMonGraph& g) { g.SetLabelDY(-1); }, [](const TMonGraph& g) { return g.GetLabelDY(); }},
        {"MiniLabelStep 0", [](TMonGraph& g) { g.SetMiniLabelStep(0); }, [](const TMonGraph& g) { return g.GetMiniLabelStep(); }},
        {"MiniLabelsTime 0", [](TMonGraph& g) { g.SetMiniLabelsTime(0); }, [](const TMonGraph& g) { return g.GetMiniLabelsTime(); }},
        {"IntervalSize 0", [](TMonGraph& g) { g.SetIntervalSize(0); }, [](const TMonGraph& g) { return g.GetIntervalSize(); }},
        {"YMin NaN", [](TMonGraph& g) { g.SetYMin(NaN); }, [](const TMonGraph& g) { return g.GetYMin(); }},
        {"YMax infinite", [](TMonGraph& g) { g.SetYMax(Inf); }, [](const TMonGraph& g) { return g.GetYMax(); }},
        {"YLabelOptimum -1", [](TMonGraph& g) { g.SetYLabelOptimum(-1); }, [](const TMonGraph& g) { return g.GetYLabelOptimum(); }},
        {"AxisWidth -1", [](TMonGraph& g) { g.SetAxisWidth(-1); }, [](const TMonGraph& g) { return g.GetAxisWidth(); }},
        {"StartDateTime NaN", [](TMonGraph& g) { g.SetStartDateTime(NaN); }, [](const TMonGraph& g) { return g.GetStartDateTime(); }},
    };
    for (const auto& c : cases) {
        auto graph = PlotOf(720);
        // Each case runs on a fresh graph, so comparing with the value read just before shows the
        // setting was refused.
        const double before = c.Get(*graph);
        c.Set(*graph);
        EXPECT_EQ(c.Get(*graph), before) << c.Name;
    }
}

TEST(MonGraph, StorageFollowsTheSizeAndRefusesWhatMemoryCannotHold)
{
    auto graph = PlotOf(720);
    ASSERT_TRUE(graph->SetGraphCount(32));
    ASSERT_TRUE(graph->SetGraphSize(100'000));
    graph->AddPoint(99'999, 31, 5, false);
    graph->SetCursorX(99'999);
    graph->SetCurrentGraph(31);
    EXPECT_EQ(graph->GetCursorY(), 5);
    // 32 curves of the largest size would take 20 GB: refused, and the
    // curves stay as they were.
    EXPECT_FALSE(graph->SetGraphSize(TMonGraph::MaxGraphSize));
    EXPECT_EQ(graph->GetGraphSize(), 100'000);
    EXPECT_EQ(graph->GetGraphPoint(31, 99'999), 5);
    // A smaller size leaves nothing of the old points to reach.
    ASSERT_TRUE(graph->SetGraphSize(10));
    // 720 seconds over 10 points: the last second lands on the last point, 9. After the shrink
    // that point reads 0.
    graph->SetAbsCursorSecond(719);
    EXPECT_EQ(graph->GetCursorX(), 9);
    EXPECT_EQ(graph->GetGraphPoint(31, 9), 0);
    // Drawing still works after the storage has shrunk.
    EXPECT_FALSE(Picture(*graph).isNull());
}

TEST(MonGraph, CurvesComeOutInTheColoursTheyName)
{
    auto graph = PlotOf(720);
    ASSERT_TRUE(graph->SetGraphCount(6));
    // Yellow, green, blue, lime, black, navy.
    const char* colors[] = {Yellow, "#008000", "#0000ff", "#00ff00", Black, "#000080"};
    for (int g = 0; g < 6; ++g) {
        std::vector<double> values = Flat(720, 0);
        // Each curve rises to its own level between points 100 and 199, so sampling at point 150
        // hits only that curve.
        std::fill(values.begin() + 100, values.begin() + 200, 10.0 + 15 * g);
        ASSERT_TRUE(graph->SetGraphData(values, g));
    }
    const QImage image = Picture(*graph);
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(ColorAt(image, X(150), Y(10 + 15 * g)), colors[g]) << "curve " << g;
    EXPECT_EQ(ColorAt(image, X(300), Y(50)), Silver);
    // The margins are painted in the background colour too.
    EXPECT_EQ(ColorAt(image, 5, 5), Silver);
}

TEST(MonGraph, AlarmedPointIsDrawnInTheAlarmColour)
{
    auto graph = PlotOf(20, 10);
    graph->SetAlarmColor(Qt::red);
    ASSERT_TRUE(graph->SetGraphData(Flat(20, 50), 0));
    graph->AddPoint(15, 0, 50, true);
    graph->AddPoint(5, 0, 80, false);
    const QImage image = Picture(*graph);
    // X(14,10)+5 lies midway along the segment from point 14 into the alarmed point 15, which is
    // red; the segment on from point 15 is yellow again.
    EXPECT_EQ(ColorAt(image, X(14, 10) + 5, Y(50)), Red);     // the line into the alarmed point
    EXPECT_EQ(ColorAt(image, X(15, 10) + 5, Y(50)), Yellow);  // and on from it
    // AddPoint with 80 on top of the existing 50 gives a vertical bar from 50 up to 80; 65 is
    // inside it and 85 is above it.
    EXPECT_EQ(ColorAt(image, X(5, 10), Y(65)), Yellow);       // the bar up to the largest value
    EXPECT_EQ(ColorAt(image, X(5, 10), Y(85)), Silver);
}

TEST(MonGraph, ValueAtTheLowerLimitIsAGapUnlessPresentFlagsSayOtherwise)
{
    for (bool presentFlags : {false, true}) {
        auto graph = PlotOf(20, 10);
        graph->SetYMin(50);
        graph->SetYMax(150);
        graph->SetEnablePresentArray(presentFlags);
        for (int j = 0; j < 20; ++j)
            graph->SetPoint(j, 0, j == 5 ? 50 : 60, 0, false);
        const QImage image = Picture(*graph);
        // Values lie at y = 115 - (v - 50); the line from point 4 to 5 runs
        // from (70, 105) to (80, 115).
        EXPECT_EQ(ColorAt(image, 75, 110), presentFlags ? Yellow : Silver) << presentFlags;
        // The segment from point 2 to point 3 runs between two values above the limit, so it is
        // drawn whichever way the flags are set.
        EXPECT_EQ(ColorAt(image, X(2, 10) + 5, 105), Yellow) << presentFlags;
    }
}

TEST(MonGraph, ValuesThatAreNotNumbersAreGaps)
{
    auto graph = PlotOf(20, 10);
    std::vector<double> values = Flat(20, 50);
    values[5] = NaN;
    values[10] = Inf;
    values[19] = 70;
    values[15] = -Inf;
    ASSERT_TRUE(graph->SetGraphData(values, 0));
    ASSERT_TRUE(graph->SetGraphDataM(values, 1));
    for (int j : {5, 10, 15}) {
        // NaN and both infinities are stored as 0 by both SetGraphData and SetGraphDataM, and so
        // break the line at the points on either side.
        EXPECT_EQ(graph->GetGraphPoint(0, j), 0) << j;
        EXPECT_EQ(graph->GetPoint(j, 1).MaxValue, 0) << j;
    }
    const QImage image = Picture(*graph);
    EXPECT_EQ(ColorAt(image, X(4, 10) + 5, Y(50)), Silver);
    EXPECT_EQ(ColorAt(image, X(9, 10) + 5, Y(50)), Silver);
    EXPECT_EQ(ColorAt(image, X(2, 10) + 5, Y(50)), Yellow);
    graph->SetAutoYLimit(true);
    // The automatic limits ignore the gaps: the smallest value is 50, not 0.
    EXPECT_EQ(graph->GetYMin(), 50);
    EXPECT_EQ(graph->GetYMax(), 70);
}

TEST(MonGraph, NetLinesFallOnTheTimeGridAndTheValueSteps)
{
    // From 00:01:30 the 2-minute lines fall at 30 s, 150 s, ...
    auto graph = PlotOf(720, 1, 720, T0 + 90 * Second);
    graph->SetViewNet(true);
    const QImage image = Picture(*graph);
    // With the limits 0 to 100, the value step is 20, so a horizontal line runs at 20 and none at
    // 30.
    EXPECT_EQ(graph->GetNetDY(), 20);
    EXPECT_EQ(ColorAt(image, X(30), 40), Black);
    // Net lines are one pixel wide.
    EXPECT_EQ(ColorAt(image, X(31), 40), Silver);
    EXPECT_EQ(ColorAt(image, X(150), 40), Black);
    EXPECT_EQ(ColorAt(image, X(100), Y(20)), Black);
    EXPECT_EQ(ColorAt(image, X(100), Y(30)), Silver);
    // With the point net the lines become 3-by-3 squares.
    graph->SetAbsPointNet(true);
    const QImage points = Picture(*graph);
    // Each square sits at a crossing and is three pixels wide, so three pixels to the right is
    // past it; between crossings nothing is drawn.
    EXPECT_EQ(ColorAt(points, X(30), Y(2)), Black);
    EXPECT_EQ(ColorAt(points, X(30) + 3, Y(2)), Silver);
    EXPECT_EQ(ColorAt(points, X(100), Y(20)), Silver);
}

TEST(MonGraph, StepsHoldEachValueToTheNextPoint)
{
    auto graph = PlotOf(20, 10);
    graph->SetStepOut(true);
    graph->SetAlarmColor(Qt::red);
    graph->SetPoint(5, 0, 40, 0, false);
    graph->SetPoint(6, 0, 60, 0, true);
    graph->SetPoint(8, 0, 30, 70, false);
    const QImage image = Picture(*graph);
    EXPECT_EQ(ColorAt(image, X(5, 10) + 5, Y(40)), Yellow);  // point 5 held
    // The vertical step at point 6 rises from 40 to 60 in the alarm colour, so its middle, 50, is
    // red.
    EXPECT_EQ(ColorAt(image, X(6, 10), Y(50)), Red);         // the step up into the alarmed point
    EXPECT_EQ(ColorAt(image, X(6, 10) + 5, Y(60)), Red);     // the alarmed point held
    // Point 8 holds 30 with a maximum of 70, so a bar covers 30 to 70 along the held step; 80 is
    // above it.
    EXPECT_EQ(ColorAt(image, X(8, 10) + 5, Y(50)), Yellow);  // a bar between the two values of point 8
    EXPECT_EQ(ColorAt(image, X(8, 10) + 5, Y(80)), Silver);
}

TEST(MonGraph, DensePointsKeepTheirExtremes)
{
    // Ten points to a pixel; one of them stands out.
    auto graph = PlotOf(720);
    // 7,200 points over 720 pixels put ten points in each column. The spikes at 3005 and 4005 fall
    // in columns 300 and 400, and they must still reach 80 and 20 in both drawing modes.
    ASSERT_TRUE(graph->SetGraphSize(7200));
    std::vector<double> values = Flat(7200, 50);
    values[3005] = 80;
    values[4005] = 20;
    ASSERT_TRUE(graph->SetGraphData(values, 0));
    for (bool steps : {false, true}) {
        graph->SetStepOut(steps);
        const QImage image = Picture(*graph);
        EXPECT_EQ(ColorAt(image, X(300), Y(70)), Yellow) << steps;
        EXPECT_EQ(ColorAt(image, X(400), Y(30)), Yellow) << steps;
        EXPECT_EQ(ColorAt(image, X(350), Y(70)), Silver) << steps;
    }
}

TEST(MonGraph, PaintOrderAndHiddenCurves)
{
    auto graph = PlotOf(720);
    ASSERT_TRUE(graph->SetGraphData(Flat(720, 50), 0));
    ASSERT_TRUE(graph->SetGraphData(Flat(720, 50), 1));
    ASSERT_TRUE(graph->SetGraphData(Flat(720, 20), 2));
    const int behind[] = {1, 0, 2};
    const int inFront[] = {0, 1, 2};
    const int outOfRange[] = {7, -1, 1};
    struct Case {
        std::span<const int> Order;
        const char* AtFifty;
        const char* AtTwenty;
    };
    // A curve later in the order is drawn on top. With 0 last among the two curves at 50, yellow
    // shows; with 1 last, green shows. Numbers outside the curves are skipped, and curve 2 is
    // drawn only when the order names it.
    const Case cases[] = {{behind, Yellow, "#0000ff"}, {inFront, "#008000", "#0000ff"}, {outOfRange, "#008000", Silver}};
    for (const auto& c : cases) {
        ASSERT_TRUE(graph->SetPaintNums(c.Order));
        const QImage image = Picture(*graph);
        EXPECT_EQ(ColorAt(image, X(300), Y(50)), c.AtFifty) << c.Order[0];
        EXPECT_EQ(ColorAt(image, X(300), Y(20)), c.AtTwenty) << c.Order[0];
    }
    // The two-entry order is refused.
    EXPECT_FALSE(graph->SetPaintNums(std::span<const int>(behind, 2)));
    ASSERT_TRUE(graph->SetPaintNums(inFront));
    graph->HideGraph(1);
    EXPECT_FALSE(graph->IsGraphVisible(1));
    EXPECT_EQ(ColorAt(Picture(*graph), X(300), Y(50)), Yellow);
}

TEST(MonGraph, CursorMovesWithTheKeysAndTheMouse)
{
    auto graph = PlotOf(720);
    int changes = 0, lefts = 0, rights = 0;
    QObject::connect(graph.get(), &TMonGraph::OnChange, [&](TMonGraph*) { ++changes; });
    QObject::connect(graph.get(), &TMonGraph::OnLeftScroll, [&](TMonGraph* sender) {
        EXPECT_EQ(sender, graph.get());
        ++lefts;
    });
    QObject::connect(graph.get(), &TMonGraph::OnRightScroll, [&](TMonGraph*) { ++rights; });

    QTest::keyClick(graph.get(), Qt::Key_Left);
    // At second 0, Left emits OnLeftScroll instead of moving the cursor; OnChange still fires.
    EXPECT_EQ(lefts, 1);
    EXPECT_EQ(graph->GetAbsCursorSecond(), 0);
    EXPECT_EQ(changes, 1);
    QTest::keyClick(graph.get(), Qt::Key_Right);
    EXPECT_EQ(graph->GetAbsCursorSecond(), 1);
    EXPECT_EQ(graph->GetCursorTime(), T0 + Second);
    graph->SetAbsCursorSecond(5000);
    // SetAbsCursorSecond clamps to the last second, 719, and Right there emits OnRightScroll
    // instead of moving.
    EXPECT_EQ(graph->GetAbsCursorSecond(), 719);
    QTest::keyClick(graph.get(), Qt::Key_Right);
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(graph->GetAbsCursorSecond(), 719);
    EXPECT_EQ(lefts, 1);

    // A click at X(200) puts the cursor on point 200, which with one point per second is second
    // 200.
    QTest::mouseClick(graph.get(), Qt::LeftButton, {}, QPoint(X(200), 60));
    EXPECT_EQ(graph->GetCursorX(), 200);
    EXPECT_EQ(graph->GetAbsCursorSecond(), 200);
    EXPECT_EQ(changes, 4);
    graph->SetCursorTime(T0 + 300 * Second);
    EXPECT_EQ(graph->GetCursorX(), 300);

    // The cursor inverts the pixels under it on the screen.
    graph->SetShowCursor(true);
    const QImage screen = graph->grab().toImage();
    // The cursor inverts the background: each channel becomes 0xff - 0xc0 = 0x3f. The next column
    // is untouched.
    EXPECT_EQ(ColorAt(screen, X(300), 60), "#3f3f3f");
    EXPECT_EQ(ColorAt(screen, X(301), 60), Silver);
}

TEST(MonGraph, CursorStaysOnTheStoredPoints)
{
    auto graph = PlotOf(100, 1, 720);
    graph->SetAbsCursorSecond(719);
    // 100 points over 720 s: second 719 maps to 719 × 100 / 720 ≈ 99.9, which truncates to 99.
    EXPECT_EQ(graph->GetCursorX(), 99);
    graph->SetCursorX(100);
    EXPECT_EQ(graph->GetCursorX(), 99);
    graph->SetCursorY(42);
    // SetCursorY writes the value into the current curve at the cursor's point.
    EXPECT_EQ(graph->GetGraphPoint(0, 99), 42);
    graph->SetCursorX(50);
    // Point 50 maps back to 50 × 720 / 100 = 360 s.
    EXPECT_EQ(graph->GetAbsCursorSecond(), 360);
}

TEST(MonGraph, LimitsFollowTheData)
{
    auto graph = PlotOf(720);
    graph->SetKeepAutoLimits(true);
    graph->SetEnableAutoYMin(true);
    graph->AddPoint(0, 0, 40, false);
    // With automatic limits kept, a new value beyond the limits moves them to 1.1 times that
    // value: 40 gives 44, 90 gives 99 and -10 gives -11.
    EXPECT_DOUBLE_EQ(graph->GetYMax(), 44);
    graph->AddPoint(1, 1, 80, false);
    graph->AddPoint(1, 1, 90, false);
    EXPECT_DOUBLE_EQ(graph->GetYMax(), 99);
    // A negative value lies inside the limits it makes.
    graph->AddPoint(2, 0, -10, false);
    EXPECT_DOUBLE_EQ(graph->GetYMin(), -11);
    EXPECT_DOUBLE_EQ(graph->GetAutoYMin(), -11);

    // All the data, but no empty point, makes the limits.
    auto scanned = PlotOf(720);
    std::vector<double> values = Flat(720, 0);
    for (int j = 100; j < 200; ++j)
        values[static_cast<std::size_t>(j)] = j / 2.0;
    ASSERT_TRUE(scanned->SetGraphData(values, 2));
    scanned->SetAutoYLimit(true);
    // The scan skips points that are 0, so the limits are exactly the smallest and largest values,
    // 50 and 99.5. The span of 49.5 then gives a value step of 10.
    EXPECT_EQ(scanned->GetYMin(), 50);
    EXPECT_EQ(scanned->GetYMax(), 99.5);
    EXPECT_EQ(scanned->GetNetDY(), 10);

    auto empty = PlotOf(720);
    empty->SetYMin(20);
    empty->SetAutoYLimit(true);
    // With no data at all the limits become 0 and 1, even after YMin was set to 20.
    EXPECT_EQ(empty->GetYMin(), 0);
    EXPECT_EQ(empty->GetYMax(), 1);
    EXPECT_EQ(empty->GetAutoYMax(), 1);
}

TEST(MonGraph, DemoDataIsATriangleWave)
{
    auto graph = PlotOf(720);
    graph->SetYMax(2150);
    graph->SetDemoData(true);
    EXPECT_EQ(graph->GetGraphPoint(0, 0), 2100);
    // The wave moves 100 from point to point and turns back where it would pass YMax: 2,200 is
    // above 2,150, so the point repeats 2,100 and the next goes down to 2,000. Curve 1 starts at a
    // different value.
    EXPECT_EQ(graph->GetGraphPoint(0, 1), 2100);  // 2200 passes YMax: turned back
    EXPECT_EQ(graph->GetGraphPoint(0, 2), 2000);
    EXPECT_EQ(graph->GetGraphPoint(1, 0), 2111);
    graph->SetDemoData(false);
    // Turning demo data off clears the points to 0.
    EXPECT_EQ(graph->GetGraphPoint(0, 0), 0);
}

TEST(MonGraph, ExportWritesCurveNumbersAtTheTimeGrid)
{
    auto graph = PlotOf(720);
    ASSERT_TRUE(graph->SetGraphData(Flat(720, 50), 0));
    // The grid's first line is at 120 s, point 120.
    const QRect around(X(120) - 8, Y(50) - 10, 17, 21);
    // The curve's number is drawn at the first grid line, so text must show in the box around that
    // point only when numbers are asked for.
    EXPECT_TRUE(AnyDark(Picture(*graph, true), around));
    EXPECT_FALSE(AnyDark(Picture(*graph, false), around));
    QImage clear;
    graph->ExportImage(clear, false, false);
    // Without the background, empty pixels stay fully transparent while the curve is still drawn.
    EXPECT_EQ(qAlpha(clear.pixel(X(300), Y(80))), 0);
    EXPECT_EQ(ColorAt(clear, X(300), Y(50)), Yellow);
}

TEST(MonGraph, ScalesLabelTheGrid)
{
    // Grid lines at 110 s, 230 s, ... 710 s; the last one's label would pass
    // the plot's right edge.
    auto graph = PlotOf(720, 1, 720, T0 + 10 * Second);
    graph->SetShowScaleX(true);
    graph->SetShowScaleY(true);
    graph->SetShowZero(false);
    QImage image = Picture(*graph);
    const int below = 117;
    // Labels sit just below the plot, which ends at y 115. The label at 590 is drawn; the one at
    // 710 would cross the plot's right edge at X(720), so it is left out.
    EXPECT_TRUE(AnyDark(image, QRect(X(590) - 10, below, 21, 15)));
    EXPECT_FALSE(AnyDark(image, QRect(X(710) - 10, below, 21, 15)));
    EXPECT_TRUE(AnyDark(image, QRect(0, Y(20) - 4, 28, 9)));
    // The value scale labels the grid values, but 0 only when ShowZero is on.
    EXPECT_FALSE(AnyDark(image, QRect(0, Y(0) - 4, 28, 9)));
    graph->SetShowZero(true);
    image = Picture(*graph);
    EXPECT_TRUE(AnyDark(image, QRect(0, Y(0) - 4, 28, 9)));
}

TEST(MonGraph, AxesAndBorderFrameThePlot)
{
    auto graph = PlotOf(720);
    graph->SetShowBorder(true);
    graph->SetBorderPen(QPen(Qt::red));
    QImage image = Picture(*graph);
    // The border runs along the plot's edges: the first and last point columns, the top margin row
    // and the row just above the bottom margin. X(720) is already outside it.
    EXPECT_EQ(ColorAt(image, X(0), 60), Red);
    EXPECT_EQ(ColorAt(image, X(719), 60), Red);
    EXPECT_EQ(ColorAt(image, X(300), 15), Red);
    EXPECT_EQ(ColorAt(image, X(300), 114), Red);
    EXPECT_EQ(ColorAt(image, X(720), 60), Silver);
    graph->SetShowBorder(false);
    graph->SetShowAxis(true);
    graph->SetAxisWidth(1);
    image = Picture(*graph);
    EXPECT_EQ(ColorAt(image, X(0), 60), Black);                  // the value axis
    EXPECT_EQ(ColorAt(image, X(400), Y(0)), Black);              // the time axis
    EXPECT_EQ(ColorAt(image, graph->width() - 5, Y(0)), Black);  // its arrowhead at the edge
    EXPECT_EQ(ColorAt(image, X(0), 5), Black);                   // the value axis' arrowhead
    // Ticks on the time axis come every 60 points, so there is one at 60 and none at 90.
    EXPECT_EQ(ColorAt(image, X(60), Y(0) + 4), Black);  // a tick every 60 points
    EXPECT_EQ(ColorAt(image, X(90), Y(0) + 4), Silver);
}

TEST(MonGraph, ChangesRedrawTheScreen)
{
    auto graph = PlotOf(720);
    EXPECT_EQ(ColorAt(graph->grab().toImage(), X(300), 60), Silver);
    graph->SetGrColor(Qt::white);
    // A setter that changes a colour shows up in the next grab, with no explicit repaint.
    EXPECT_EQ(ColorAt(graph->grab().toImage(), X(300), 60), "#ffffff");
    // Points added without a redraw reach the screen through RepaintInterval.
    for (int j = 300; j <= 400; ++j)
        graph->AddPoint(j, 0, 50, false);
    // The points were added without a redraw; RepaintInterval over their time span brings them to
    // the screen, both in a partial grab and in the whole widget.
    graph->RepaintInterval(T0 + 300 * Second, T0 + 400 * Second);
    const QRect strip(X(340), 20, 40, 90);
    EXPECT_EQ(ColorAt(graph->grab(strip).toImage(), X(350) - strip.left(), Y(50) - strip.top()), Yellow);
    EXPECT_EQ(ColorAt(graph->grab().toImage(), X(390), Y(50)), Yellow);
}

TEST(MonGraph, TransparentGraphDrawsOnlyThePlotBackground)
{
    auto graph = PlotOf(720);
    graph->SetTransparent(true);
    const QImage image = Picture(*graph);
    // A transparent graph leaves its margins transparent but still paints the plot area.
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
    EXPECT_EQ(ColorAt(image, X(300), 60), Silver);
}

TEST(MonGraph, IntervalFromItsParts)
{
    auto graph = PlotOf(720);
    graph->SetIntervalSize(3600);
    EXPECT_NEAR(graph->GetStopDateTime(), T0 + 3599 * Second, Second / 1000);
    graph->SetStopTime(0.5);
    EXPECT_EQ(graph->GetStopDate(), T0);
    // Half a day is 43,200 s, and both ends are counted, giving 43,201. In the same way, from 0.25
    // to 0.5 of a day gives 21,601.
    EXPECT_EQ(graph->GetIntervalSize(), 43201);
    EXPECT_FALSE(graph->GetRealInterval());
    graph->SetRealInterval(true);
    EXPECT_TRUE(graph->GetRealInterval());
    graph->SetStartTime(0.25);
    EXPECT_EQ(graph->GetIntervalSize(), 21601);
    // Setting a start time turns the real-interval flag off again.
    EXPECT_FALSE(graph->GetRealInterval());
    // A start after the stop leaves one second, never a division by zero.
    graph->SetStartDate(T0 + 1);
    // With the start after the stop, the interval drops to one second and the start time is kept.
    EXPECT_EQ(graph->GetIntervalSize(), 1);
    EXPECT_EQ(graph->GetStartTime(), 0.25);
    EXPECT_FALSE(Picture(*graph).isNull());
}

TEST(MonGraph, DegenerateShapesDrawWithoutFault)
{
    auto graph = PlotOf(720);
    ASSERT_TRUE(graph->SetGraphData(Flat(720, 50), 0));
    // Equal limits make a value span of zero; drawing with the net and the value scale must still
    // produce the background.
    graph->SetYMax(0);
    graph->SetYMin(0);
    graph->SetViewNet(true);
    graph->SetShowScaleY(true);
    EXPECT_EQ(ColorAt(Picture(*graph), X(300), 60), Silver);
    graph->resize(0, 0);
    // At zero size both export and grab give null images, and a repaint or a click changes
    // nothing.
    EXPECT_TRUE(Picture(*graph).isNull());
    EXPECT_TRUE(graph->grab().isNull());
    graph->RepaintInterval(T0, T0 + 1);
    QTest::mouseClick(graph.get(), Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_EQ(graph->GetCursorX(), 0);
    // A widget smaller than its own margins still yields an image.
    graph->resize(20, 20);  // smaller than its margins
    EXPECT_FALSE(Picture(*graph).isNull());
}

TEST(MonGraph, ExtremeStepsStayBounded)
{
    auto graph = PlotOf(720);
    // A million points, a span of 2e300 with steps of 1e-9 and an interval of 2e9 seconds: the
    // test passes only if drawing finishes and yields an image in both net modes.
    ASSERT_TRUE(graph->SetGraphSize(1'000'000));
    graph->SetYMin(-1e300);
    graph->SetYMax(1e300);
    graph->SetNetDY(1e-9);
    graph->SetLabelDY(1e-9);
    graph->SetMiniLabelStep(1e-9);
    graph->SetMiniLabelsTime(1e-12);
    graph->SetLabelDX(1);
    graph->SetIntervalSize(2'000'000'000);
    for (bool points : {false, true}) {
        graph->SetViewNet(true);
        graph->SetAbsPointNet(points);
        graph->SetShowMiniLabels(true);
        graph->SetLabelNet(true);
        graph->SetShowAxis(true);
        graph->SetShowScaleY(true);
        graph->SetShowScaleX(true);
        EXPECT_FALSE(Picture(*graph, true).isNull());
    }
}

}  // namespace
