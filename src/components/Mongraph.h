#pragma once
#include "components/GraphPoints.h"
#include "eventlog/DateTime.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// What GetPoint reads at one point of a curve.
struct TGraphPoint {
    double Value = 0;
    double MaxValue = 0;
    bool Alarm = false;
};

// A time-series graph control: up to 32 curves of GraphSize points spread
// evenly over IntervalSize seconds from StartDateTime, values between YMin
// and YMax, with a time grid and scale chosen from the interval, value
// limits that may follow the data, alarm colouring of single points and a
// cursor moved by the mouse and the arrow keys.
//
// A value of 0 means "no value" unless EnablePresentArray is set, when the
// present flags say which points hold one. Values that are not finite
// numbers are never stored. The point storage is sized to GraphSize and
// made per curve when the curve comes into use; all curves in use together
// may take at most 4 GiB or half the machine's memory, whichever is less,
// and a size or count whose storage cannot be had is refused (the setter
// returns false and nothing changes).
//
// The picture is drawn into an off-screen image only when something changed
// (background, net, curves, axes, border, scales, in that order) and copied
// to the screen; the cursor is a line that inverts the pixels under it,
// drawn over the copy. GUI thread only.
class TMonGraph : public QWidget {
    Q_OBJECT

public:
    static constexpr int MaxGraphs = 32;
    static constexpr int MinGraphSize = 3;
    static constexpr int MaxGraphSize = 34'560'000;

    explicit TMonGraph(QWidget* parent = nullptr);
    ~TMonGraph() override;

    bool GetTransparent() const { return Transparent; }
    void SetTransparent(bool on) { SetRedrawn(Transparent, on); }
    double GetYMin() const { return YMin; }
    void SetYMin(double value);
    double GetYMax() const { return YMax; }
    void SetYMax(double value);
    int GetGraphCount() const { return GraphCount; }
    // 1 to 32; false when refused. Clears every curve.
    bool SetGraphCount(int count);
    int GetCurrentGraph() const { return CurrentGraph; }
    void SetCurrentGraph(int g);
    int GetGraphSize() const { return GraphSize; }
    // 3 to 34,560,000 points; false when refused (out of range, or no
    // memory for the curves in use). Clears every curve.
    bool SetGraphSize(int size);
    QColor GetGrColor() const { return GrColor; }
    void SetGrColor(const QColor& color) { SetRedrawn(GrColor, color); }
    int GetAddX() const { return AddX; }
    void SetAddX(int pixels) { SetRedrawn(AddX, pixels); }
    int GetAddY() const { return AddY; }
    void SetAddY(int pixels) { SetRedrawn(AddY, pixels); }
    int GetAddScale() const { return AddScale; }
    void SetAddScale(int pixels) { SetRedrawn(AddScale, pixels); }
    int GetAxisWidth() const { return AxisWidth; }
    void SetAxisWidth(int pixels);
    QColor GetAxisColor() const { return AxisColor; }
    void SetAxisColor(const QColor& color) { SetRedrawn(AxisColor, color); }
    int GetLabelH() const { return LabelH; }
    void SetLabelH(int pixels) { SetRedrawn(LabelH, pixels); }
    int GetEdgeLen() const { return EdgeLen; }
    void SetEdgeLen(int pixels) { SetRedrawn(EdgeLen, pixels); }
    int GetLabelDX() const { return LabelDX; }
    void SetLabelDX(int points) { SetAboveZero(LabelDX, points); }
    double GetLabelDY() const { return LabelDY; }
    void SetLabelDY(double step) { SetAboveZero(LabelDY, step); }
    bool GetViewNet() const { return ViewNet; }
    void SetViewNet(bool on) { SetRedrawn(ViewNet, on); }
    int GetNetDX() const { return NetDX; }
    void SetNetDX(int points) { SetAboveZero(NetDX, points); }
    double GetNetDY() const { return NetDY; }
    void SetNetDY(double step) { SetAboveZero(NetDY, step); }
    const QPen& GetNetPen() const { return NetPen; }
    void SetNetPen(const QPen& pen) { SetRedrawn(NetPen, pen); }
    const QPen& GetBorderPen() const { return BorderPen; }
    void SetBorderPen(const QPen& pen) { SetRedrawn(BorderPen, pen); }
    const QPen& GetCursorPen() const { return CursorPen; }
    void SetCursorPen(const QPen& pen) { SetRedrawn(CursorPen, pen); }
    const QFont& GetScaleFont() const { return ScaleFont; }
    void SetScaleFont(const QFont& font) { SetRedrawn(ScaleFont, font); }
    // The colour of the scale texts (black by default).
    QColor GetScaleFontColor() const { return ScaleFontColor; }
    void SetScaleFontColor(const QColor& color) { SetRedrawn(ScaleFontColor, color); }
    bool GetLabelNet() const { return LabelNet; }
    void SetLabelNet(bool on) { SetRedrawn(LabelNet, on); }
    bool GetShowAxis() const { return ShowAxis; }
    void SetShowAxis(bool on) { SetRedrawn(ShowAxis, on); }
    bool GetShowBorder() const { return ShowBorder; }
    void SetShowBorder(bool on) { SetRedrawn(ShowBorder, on); }
    bool GetShowScaleY() const { return ShowScaleY; }
    void SetShowScaleY(bool on) { SetRedrawn(ShowScaleY, on); }
    bool GetShowCursor() const { return ShowCursor; }
    void SetShowCursor(bool on) { SetRedrawn(ShowCursor, on); }
    bool GetStepOut() const { return StepOut; }
    void SetStepOut(bool on) { SetRedrawn(StepOut, on); }
    bool GetShowZero() const { return ShowZero; }
    void SetShowZero(bool on) { SetRedrawn(ShowZero, on); }
    bool GetShowMiniLabels() const { return ShowMiniLabels; }
    void SetShowMiniLabels(bool on) { SetRedrawn(ShowMiniLabels, on); }
    bool GetAbsPointNet() const { return AbsPointNet; }
    void SetAbsPointNet(bool on) { SetRedrawn(AbsPointNet, on); }
    bool GetShowFlipAxisY() const { return ShowFlipAxisY; }
    void SetShowFlipAxisY(bool on) { SetRedrawn(ShowFlipAxisY, on); }
    // Read at the next drawing or limit check; no redraw of their own.
    bool GetShowScaleX() const { return ShowScaleX; }
    void SetShowScaleX(bool on) { ShowScaleX = on; }
    bool GetKeepAutoLimits() const { return KeepAutoLimits; }
    void SetKeepAutoLimits(bool on) { KeepAutoLimits = on; }
    bool GetEnableAutoYMin() const { return EnableAutoYMin; }
    void SetEnableAutoYMin(bool on) { EnableAutoYMin = on; }
    bool GetEnablePresentArray() const { return EnablePresentArray; }
    void SetEnablePresentArray(bool on) { EnablePresentArray = on; }
    bool GetShowFlipAxisX() const { return ShowFlipAxisX; }
    void SetShowFlipAxisX(bool on) { ShowFlipAxisX = on; }
    bool GetDemoData() const { return DemoData; }
    // True fills every curve with a triangle wave, false with zeros.
    void SetDemoData(bool on);
    QColor GetAlarmColor() const { return AlarmColor; }
    void SetAlarmColor(const QColor& color) { SetRedrawn(AlarmColor, color); }
    double GetMiniLabelStep() const { return MiniLabelStep; }
    void SetMiniLabelStep(double step) { SetAboveZero(MiniLabelStep, step); }
    // A span of days.
    double GetMiniLabelsTime() const { return MiniLabelsTime; }
    void SetMiniLabelsTime(double span) { SetAboveZero(MiniLabelsTime, span); }
    int GetYLabelOptimum() const { return YLabelOptimum; }
    void SetYLabelOptimum(int labels);

    TDateTime GetStartDate() const;
    void SetStartDate(TDateTime date);
    TDateTime GetStartTime() const;
    void SetStartTime(TDateTime time);
    TDateTime GetStopDate() const;
    void SetStopDate(TDateTime date);
    TDateTime GetStopTime() const;
    void SetStopTime(TDateTime time);
    TDateTime GetStartDateTime() const { return StartDateTime; }
    void SetStartDateTime(TDateTime moment);
    TDateTime GetStopDateTime() const { return StopDateTime; }
    void SetStopDateTime(TDateTime moment);
    int GetIntervalSize() const { return IntervalSize; }
    // 1 second or more; moves StopDateTime to the interval's last second.
    void SetIntervalSize(int seconds);
    bool GetRealInterval() const { return RealInterval; }
    void SetRealInterval(bool on);
    bool GetAutoYLimit() const { return AutoYLimit; }
    void SetAutoYLimit(bool on);
    double GetAutoYMin() const { return AutoYMin; }
    double GetAutoYMax() const { return AutoYMax; }

    int GetCursorX() const { return CursorX; }
    void SetCursorX(int x);
    double GetCursorY() const;
    void SetCursorY(double value);
    TDateTime GetCursorTime() const { return CursorTime; }
    void SetCursorTime(TDateTime moment);
    int GetAbsCursorSecond() const { return AbsCursorSecond; }
    void SetAbsCursorSecond(int second);
    QPen GetCurrentGraphPen() const { return GraphPens[static_cast<std::size_t>(CurrentGraph)]; }
    void SetCurrentGraphPen(const QPen& pen) { SetGraphPen(CurrentGraph, pen); }
    // The pen of curve g (0 to 31); other numbers are ignored.
    QPen GetGraphPen(int g) const;
    void SetGraphPen(int g, const QPen& pen);

    // The time grid as SelectTimeStep chose it.
    int GetTimeStep() const { return TimeStep; }
    const std::string& GetTimeLabelFormat() const { return TimeLabelFormat; }
    int GetFirstTick() const { return FirstTick; }

    // Coordinates.
    TDateTime IndexToTime(std::int64_t second) const;
    std::int64_t TimeToIndex(TDateTime moment) const;
    std::int64_t IndexToX(std::int64_t second) const;
    int XtoScreen(double x) const;
    int ScreenToX(int px) const;
    int YtoScreen(double y) const;

    // Data. Curves outside 0 .. GraphCount - 1 and points outside
    // 0 .. GraphSize - 1 are ignored; SetGraphData and SetGraphDataM take
    // GraphSize values (false for a bad curve or fewer values).
    bool SetGraphData(std::span<const double> values, int g);
    bool SetGraphDataM(std::span<const double> values, int g);
    void ResetGraphData(int g, bool redraw);
    void AddPoint(int x, int g, double value, bool alarm);
    void SetPoint(int x, int g, double value, double maxValue, bool alarm);
    TGraphPoint GetPoint(int x, int g) const;
    double GetGraphPoint(int g, int x) const;
    void CheckLimits(int g, int x);

    void ShowGraph(int g);
    void HideGraph(int g);
    bool IsGraphVisible(int g) const;
    // GraphCount entries: the curve drawn in each place; false when fewer.
    bool SetPaintNums(std::span<const int> order);

    void SelectTimeStep();
    void SelectYStep();
    void ResetGraphics();

    // Sets NeedRedraw and asks for a repaint.
    void Redraw();
    // Redraws the curves between two moments onto the screen at once; the
    // scales follow at the next full repaint.
    void RepaintInterval(TDateTime from, TDateTime to);
    // The picture as the control would draw it, at its size; without the
    // background the rest stays transparent. With numbers each curve's
    // number (from 1) marks its point at every time grid line.
    void ExportImage(QImage& bitmap, bool withBackground, bool withNumbers);
    // Asks for the cursor's column to be drawn again.
    void PaintCursor();

Q_SIGNALS:
    void OnChange(TMonGraph* sender);
    void OnLeftScroll(TMonGraph* sender);
    void OnRightScroll(TMonGraph* sender);

protected:
    virtual void Change();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    template <typename T>
    void SetRedrawn(T& member, const T& value)
    {
        if (member == value)
            return;
        member = value;
        Redraw();
    }
    // Steps of the net and the scales: a step of 0 would never reach the
    // end of its loop, so only finite steps above 0 are taken.
    template <typename T>
    void SetAboveZero(T& member, T value)
    {
        if (std::isfinite(static_cast<double>(value)) && value > 0)
            SetRedrawn(member, value);
    }
    bool MakeStorage(int count, int size);
    TGraphPoints* Stored(int g, int x) const;
    void CalcIntervalSize();
    void PlaceCursor();
    int CursorXOf(int second) const;
    void MoveCursor(int x, int second);
    QRect CursorColumn() const;
    int CursorScreenX() const;
    bool Present(const TGraphPoints& p, std::int64_t j) const;
    void FindLimits(double& low, double& high) const;
    void FillDemo(int g);

    // Drawing (MongraphPaint.cpp).
    void CalcRegion();
    void RenderBitmap();
    void DrawBackground(QPainter& p) const;
    void DrawLayers(QPainter& p, std::int64_t first, std::int64_t last) const;
    void DrawNet(QPainter& p) const;
    void DrawGridLines(QPainter& p) const;
    void DrawPointNet(QPainter& p) const;
    void DrawMiniLabels(QPainter& p) const;
    void DrawLabelNet(QPainter& p) const;
    void DrawGraphs(QPainter& p, std::int64_t first, std::int64_t last) const;
    void DrawLines(QPainter& p, const TGraphPoints& points, const QPen& pen, std::int64_t first,
                   std::int64_t last) const;
    void DrawSteps(QPainter& p, const TGraphPoints& points, const QPen& pen, std::int64_t first,
                   std::int64_t last) const;
    void DrawAxes(QPainter& p) const;
    void DrawBorder(QPainter& p) const;
    void DrawScales(QPainter& p) const;
    void DrawNumbers(QPainter& p) const;
    void DrawCursor(QPainter& p) const;
    // Value levels of a step at or above YMin and below YMax.
    std::vector<double> Levels(double step) const;
    // Seconds start, start + spacing, ... below IntervalSize.
    std::vector<std::int64_t> TimePositions(std::int64_t start, std::int64_t spacing) const;
    std::vector<std::int64_t> GridSeconds() const;
    std::vector<std::int64_t> SpacedSeconds(std::int64_t spacing) const;
    std::int64_t MiniLabelSeconds() const;
    int SecondToScreen(std::int64_t second) const;
    std::vector<int> LabelColumns() const;
    std::vector<int> LabelRows() const;

    std::array<std::unique_ptr<TGraphPoints>, MaxGraphs> Points;
    std::array<QPen, MaxGraphs> GraphPens;
    std::array<bool, MaxGraphs> GraphVisible;
    std::array<int, MaxGraphs> PaintNums;

    bool Transparent = false;
    double YMin = 0;
    double YMax = 32768;
    int GraphCount = 3;
    int CurrentGraph = 0;
    int GraphSize = 720;
    QColor GrColor;
    int AddX = 30;
    int AddY = 20;
    int AddScale = 15;
    int AxisWidth = 2;
    QColor AxisColor = Qt::black;
    int LabelH = 5;
    int EdgeLen = 10;
    int LabelDX = 60;
    double LabelDY = 5000;
    bool ViewNet = true;
    int NetDX = 60;
    double NetDY = 5000;
    QPen NetPen;
    QPen BorderPen;
    QPen CursorPen;
    QFont ScaleFont;
    QColor ScaleFontColor = Qt::black;
    bool LabelNet = false;
    bool ShowAxis = false;
    bool ShowBorder = false;
    bool ShowScaleY = false;
    bool ShowCursor = false;
    bool StepOut = false;
    bool ShowZero = true;
    bool ShowMiniLabels = false;
    bool AbsPointNet = false;
    bool ShowFlipAxisY = false;
    bool ShowScaleX = false;
    bool KeepAutoLimits = false;
    bool EnableAutoYMin = false;
    bool EnablePresentArray = false;
    bool ShowFlipAxisX = false;
    bool DemoData = false;
    QColor AlarmColor = Qt::black;
    double MiniLabelStep = 2.0;
    double MiniLabelsTime = 20.0 / 1440;
    int YLabelOptimum = 5;
    TDateTime StartDateTime = 0;
    TDateTime StopDateTime = 0;
    int IntervalSize = 720;
    bool RealInterval = false;
    bool AutoYLimit = false;
    double AutoYMin = 0;
    double AutoYMax = 0;
    int CursorX = 0;
    TDateTime CursorTime = 0;
    int AbsCursorSecond = 0;

    int PlotLeft = 0;
    int PlotTop = 0;
    int PlotRight = 0;
    int PlotBottom = 0;
    double ScaleX = 0;
    double ScaleY = 0;
    int TimeStep = 60;
    std::string TimeLabelFormat = "hh:nn";
    int FirstTick = 0;
    bool NeedRedraw = true;
    QImage Bitmap;
    // The strip RepaintInterval put on the screen: a paint of that strip
    // alone copies the image instead of drawing it all again.
    QRect FreshStrip;
};
