/*
 * Shows up to eight pu_data signals as curves over a span of minutes that ends at End. Checking
 * names in the sliding signal panel, changing the span, paging and the minute timer all lead to
 * Read. Read builds a TTrendRequest and hands it to TTrendReader; the answer comes back in
 * ReadEnded, and if the choice is unchanged, ShowData draws it and places the cursor. FollowClock
 * keeps End on the end of the current minute: paging back clears it, and paging forward to the
 * present or Сейчас sets it again. CursorPlace carries where the cursor should land until a read
 * is shown.
 */
#include "window/TrendsPage.h"

#include "components/Flypanel.h"
#include "components/Mongraph.h"
#include "eventlog/Utils.h"
#include "window/WindowStyle.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace windowstyle;

namespace {

constexpr double MinutesPerDay = 1440;
constexpr int SecondsPerMinute = 60;

struct TSpan {
    const char* Caption;
    int Minutes;
};
// The span choices in ComboSpan's order; SpanMinutes picks one by the combo's current index.
constexpr TSpan Spans[] = {{"1 час", 60}, {"8 часов", 480}, {"24 часа", 1440}, {"7 суток", 10080}};

// Page geometry: the panel's hidden width is its caption strip, and the rest
// of the page starts right of it.
constexpr int StripWidth = 18;
constexpr int PanelWidth = 204;
constexpr int Left = StripWidth + 6;
constexpr int Width = windowstyle::ClientWidth - Left - 8;
constexpr int GraphTop = 58;
constexpr int GraphHeight = 282;
// The value labels go four to a row, so eight signals take two rows.
constexpr int ValueWidth = Width / 4;

// Curves in colours that stand apart on white and from one another.
const QColor CurveColors[TTrendsPage::MaxSignals] = {
    QColor(0, 0, 160),   QColor(200, 0, 0),   QColor(0, 128, 0),     QColor(160, 0, 160),
    QColor(0, 128, 160), QColor(200, 110, 0), QColor(100, 100, 100), QColor(0, 0, 0)};

const char* const ChooseHint = "Отметьте сигналы (не более 8) на панели «Сигналы» у левого края.";

// The end of the current minute: the newest span ends there.
TDateTime ClockEnd()
{
    TDateTimeParts p = DecodeDateTime(Now());
    p.Second = 0;
    p.Millisecond = 0;
    // E.g. at 14:37:25 this gives 14:38:00, so a one-hour span runs from 13:38 and includes the
    // minute in progress.
    return EncodeDateTime(p) + 1 / MinutesPerDay;
}

QString Moment(TDateTime t)
{
    return Q(FormatDateTime("dd.mm.yyyy hh:nn", t));
}

QString Joined(const std::vector<std::string>& names)
{
    QStringList list;
    for (const auto& name : names)
        list << Q(name);
    return list.join(", ");
}

}  // namespace

TTrendsPage::TTrendsPage(TSqlConnection& connection, QWidget* parent)
    : QWidget(parent), Reader(connection)
{
    // The panel is created last, so as the later sibling it lies above the graph and controls when
    // it slides out.
    BuildGraph();
    BuildControls();
    BuildPanel();
    RefreshTimer.setInterval(RefreshMs);
    connect(&RefreshTimer, &QTimer::timeout, this, &TTrendsPage::Refresh);
    connect(&Reader, &TTrendReader::Finished, this, &TTrendsPage::ReadEnded);
    End = ClockEnd();
    // No signal is chosen yet, so the page starts with the hint.
    ShowStatus(ChooseHint, false);
}

void TTrendsPage::BuildGraph()
{
    GraphTrend = new TMonGraph(this);
    GraphTrend->setGeometry(Left, GraphTop, Width, GraphHeight);
    GraphTrend->SetGrColor(Qt::white);
    GraphTrend->SetNetPen(QPen(QColor(210, 210, 210)));
    GraphTrend->SetShowBorder(true);
    GraphTrend->SetBorderPen(QPen(QColor(128, 128, 128)));
    GraphTrend->SetAddX(64);
    GraphTrend->SetAddScale(12);
    GraphTrend->SetScaleFont(CourierBold(11));
    GraphTrend->SetScaleFontColor(Navy());
    GraphTrend->SetShowScaleX(true);
    GraphTrend->SetShowScaleY(true);
    GraphTrend->SetShowCursor(true);
    // A stored 0 is a value; a minute without a row is a gap.
    GraphTrend->SetEnablePresentArray(true);
    GraphTrend->installEventFilter(this);
    connect(GraphTrend, &TMonGraph::OnChange, this, &TTrendsPage::ShowCursorValues);

    LabelCursor = new QLabel(this);
    LabelCursor->setGeometry(Left, GraphTop + GraphHeight + 4, Width, 20);
    for (int i = 0; i < MaxSignals; ++i) {
        QLabel*& label = LabelValues[static_cast<std::size_t>(i)];
        label = new QLabel(this);
        // Label i sits in column i % 4 and row i / 4, so label 5 is the second in the second row.
        label->setGeometry(Left + i % 4 * ValueWidth, GraphTop + GraphHeight + 26 + i / 4 * 22, ValueWidth - 4, 20);
        SetTextColor(*label, CurveColors[i]);
    }
}

void TTrendsPage::BuildControls()
{
    auto* spanLabel = new QLabel("Интервал:", this);
    spanLabel->setGeometry(Left, 6, 88, 22);
    ComboSpan = new QComboBox(this);
    for (const TSpan& span : Spans)
        ComboSpan->addItem(span.Caption);
    ComboSpan->setGeometry(Left + 90, 4, 110, 26);
    ButEarlier = new QPushButton("<< Раньше", this);
    ButEarlier->setGeometry(Left + 212, 4, 120, 26);
    ButLater = new QPushButton("Позже >>", this);
    ButLater->setGeometry(Left + 338, 4, 120, 26);
    ButNow = new QPushButton("Сейчас", this);
    ButNow->setGeometry(Left + 464, 4, 100, 26);
    LabelStatus = new QLabel(this);
    LabelStatus->setGeometry(Left, 34, Width, 20);
    connect(ComboSpan, &QComboBox::currentIndexChanged, this, &TTrendsPage::Refresh);
    connect(ButEarlier, &QPushButton::clicked, this, &TTrendsPage::PageBack);
    connect(ButLater, &QPushButton::clicked, this, &TTrendsPage::PageForward);
    connect(ButNow, &QPushButton::clicked, this, &TTrendsPage::ShowNow);
    // Later and Сейчас start disabled; each Read then sets both from FollowClock.
    ButLater->setEnabled(false);
    ButNow->setEnabled(false);
}

void TTrendsPage::BuildPanel()
{
    PanelSignals = new TFlyPanel(this);
    PanelSignals->SetShowWidth(PanelWidth);
    PanelSignals->SetHideWidth(StripWidth);
    PanelSignals->SetHideDelay(15);
    PanelSignals->SetAnimateTime(4);
    PanelSignals->setGeometry(0, 0, PanelWidth, height());
    PanelSignals->setFixedWidth(PanelWidth);
    PanelSignals->setAutoFillBackground(true);
    // The caption strip is what stays in sight of a hidden panel.
    auto* strip = new QLabel("С\nи\nг\nн\nа\nл\nы", PanelSignals);
    strip->setAlignment(Qt::AlignCenter);
    strip->setGeometry(1, 0, StripWidth - 2, 400);
    auto* title = new QLabel("Сигналы (до 8):", PanelSignals);
    title->setGeometry(StripWidth + 4, 6, PanelWidth - StripWidth - 10, 20);
    ListSignals = new QListWidget(PanelSignals);
    ListSignals->setGeometry(StripWidth + 4, 30, PanelWidth - StripWidth - 10, 360);
    connect(ListSignals, &QListWidget::itemChanged, this, &TTrendsPage::SignalChecked);
}

void TTrendsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PanelSignals->setFixedHeight(height());
    // The list leaves 36 pixels for the title above it, but never gets shorter than 60.
    ListSignals->setFixedHeight(std::max(60, height() - 36));
}

void TTrendsPage::SetSignalNames(const std::vector<std::string>& names)
{
    // Checks survive a new name list: a checked name that is still listed stays checked, and any
    // other check is dropped.
    const std::vector<std::string> chosen = ChosenSignals();
    // Signals are blocked, so filling the list does not run SignalChecked and start a read for
    // each item.
    ListSignals->blockSignals(true);
    ListSignals->clear();
    for (const auto& name : names) {
        auto* item = new QListWidgetItem(Q(name), ListSignals);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool on = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    ListSignals->blockSignals(false);
    // A hidden page reads on its next show instead.
    if (isVisible())
        Refresh();
}

std::vector<std::string> TTrendsPage::ChosenSignals() const
{
    std::vector<std::string> names;
    // Names come in list order, which sets the order of the request, the curves and their colours.
    for (int i = 0; i < ListSignals->count(); ++i)
        if (ListSignals->item(i)->checkState() == Qt::Checked)
            names.push_back(S(ListSignals->item(i)->text()));
    return names;
}

int TTrendsPage::SpanMinutes() const
{
    // The index is clamped, so an empty combo (index -1) reads as the first span.
    return Spans[std::clamp(ComboSpan->currentIndex(), 0, static_cast<int>(std::size(Spans)) - 1)].Minutes;
}

TDateTime TTrendsPage::SpanStart() const
{
    return End - SpanMinutes() / MinutesPerDay;
}

void TTrendsPage::SignalChecked(QListWidgetItem* item)
{
    // Checking a ninth name undoes that check with signals blocked, so no read starts, and the
    // status says why.
    if (item->checkState() == Qt::Checked && ChosenSignals().size() > MaxSignals) {
        ListSignals->blockSignals(true);
        item->setCheckState(Qt::Unchecked);
        ListSignals->blockSignals(false);
        ShowStatus("Не более 8 сигналов: снимите отметку с другого.", true);
        return;
    }
    Refresh();
}

void TTrendsPage::Refresh()
{
    Read(TCursorPlace::Keep);
}

void TTrendsPage::PageBack()
{
    // The new span ends where the shown one began, and the cursor goes to its last minute, next to
    // the minute it left.
    End = SpanStart();
    FollowClock = false;
    Read(TCursorPlace::Last);
}

void TTrendsPage::PageForward()
{
    if (FollowClock)
        return;
    End += SpanMinutes() / MinutesPerDay;
    // Reaching the clock's minute turns following back on, and Read then puts End on ClockEnd, so
    // paging forward stops at the present.
    FollowClock = End >= ClockEnd();
    Read(TCursorPlace::First);
}

void TTrendsPage::ShowNow()
{
    // Read moves End to the current minute because following is on.
    FollowClock = true;
    Read(TCursorPlace::Last);
}

// A place asked for by a turn of the page (or the first read: the newest
// minute) holds until a read delivers it.
void TTrendsPage::Read(TCursorPlace place)
{
    if (place != TCursorPlace::Keep)
        CursorPlace = place;
    if (FollowClock)
        End = ClockEnd();
    ButLater->setEnabled(!FollowClock);
    ButNow->setEnabled(!FollowClock);
    const TTrendRequest request{ChosenSignals(), SpanStart(), SpanMinutes()};
    // An empty choice needs no server: the empty answer is shown at once, and a read still under
    // way is dropped by ReadEnded when it arrives.
    if (request.Names.empty()) {
        ShowData(EmptyTrend(request));
        return;
    }
    Reader.Read(request);
    // The reading note appears only if the read outlasts SlowReadMs, so a quick answer never shows
    // it.
    QTimer::singleShot(SlowReadMs, this, [this] {
        if (Reader.Busy())
            ShowStatus("Чтение данных…", false);
    });
}

// A read of a choice changed since it was asked is left: a newer read, or
// the empty choice, is on its way or shown already.
void TTrendsPage::ReadEnded(const TTrendData& read)
{
    if (read.Request.Names != ChosenSignals()) {
        // With no newer read running, the status goes back to the one for what is shown, replacing
        // a reading note.
        if (!Reader.Busy())
            ShowCurrentStatus();
        return;
    }
    ShowData(read);
}

void TTrendsPage::ShowData(const TTrendData& read)
{
    // On an error the previous curves stay in place, since Current is not replaced.
    if (!read.Error.empty()) {
        ShowStatus("Не удалось прочитать pu_data: " + Q(read.Error), true);
        Q_EMIT Shown();
        return;
    }
    // The cursor's minute is taken before the graph gets the new span, since CursorMinute uses the
    // graph's start.
    const TDateTime cursorTime = CursorMinute();
    // A cursor on the newest minute of a following view stays on the newest minute when a refresh
    // moves the span forward.
    const bool onNewest = ShownNewest && GraphTrend->GetCursorX() == GraphTrend->GetGraphSize() - 1;
    Current = read;
    ShownNewest = FollowClock;
    DrawCurves();
    PlaceCursor(onNewest ? TCursorPlace::Last : CursorPlace, cursorTime);
    // The asked place is used once; later reads keep the cursor on its minute.
    CursorPlace = TCursorPlace::Keep;
    ShowCursorValues();
    ShowCurrentStatus();
    Q_EMIT Shown();
}

void TTrendsPage::ShowCurrentStatus()
{
    if (Current.Request.Names.empty())
        ShowStatus(ChooseHint, false);
    else if (!Current.Missing.empty())
        ShowStatus("В таблице pu_data нет столбца: " + Joined(Current.Missing), true);
    else
        ShowSpan();
}

void TTrendsPage::DrawCurves()
{
    const TTrendRequest& r = Current.Request;
    const int count = static_cast<int>(r.Names.size());
    // At least one graph, so an empty choice still draws the axes and grid over the span.
    GraphTrend->SetGraphCount(std::max(1, count));
    GraphTrend->SetGraphSize(r.Minutes);
    GraphTrend->SetStartDateTime(r.Start);
    // The interval is in seconds: a 60-minute span gives 3600.
    GraphTrend->SetIntervalSize(r.Minutes * SecondsPerMinute);
    for (int g = 0; g < GraphTrend->GetGraphCount(); ++g)
        GraphTrend->ResetGraphData(g, false);
    for (int c = 0; c < count; ++c) {
        const auto& values = Current.Values[static_cast<std::size_t>(c)];
        const auto& present = Current.Present[static_cast<std::size_t>(c)];
        GraphTrend->SetGraphPen(c, QPen(CurveColors[c], 2));
        for (std::size_t j = 0; j < values.size(); ++j)
            if (present[j])
                GraphTrend->SetPoint(static_cast<int>(j), c, values[j], 0, false);
    }
    FitLimits();
    GraphTrend->Redraw();
}

// Limits a little beyond the values shown, on whole steps of the value grid.
void TTrendsPage::FitLimits()
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t c = 0; c < Current.Values.size(); ++c)
        for (std::size_t j = 0; j < Current.Values[c].size(); ++j)
            if (Current.Present[c][j]) {
                low = std::min(low, Current.Values[c][j]);
                high = std::max(high, Current.Values[c][j]);
            }
    // With no value at all, the range is 0 to 1.
    if (low > high) {
        low = 0;
        high = 1;
    }
    // E.g. values from 10 to 20 get a margin of 0.5, so 9.5 to 20.5; a flat line at 100 gets 5, so
    // 95 to 105, and a flat line at 0 gets 0.5.
    const double margin = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.05, 0.5);
    GraphTrend->SetYMin(low - margin);
    GraphTrend->SetYMax(high + margin);
    // The grid step is read after the rough limits are set, and the limits then widen out to whole
    // steps: with a step of 2, 9.5 to 20.5 becomes 8 to 22.
    const double step = GraphTrend->GetNetDY();
    GraphTrend->SetYMin(std::floor((low - margin) / step) * step);
    GraphTrend->SetYMax(std::ceil((high + margin) / step) * step);
}

// The minute under the cursor, as a moment: what a new span or a new read
// keeps the cursor on.
TDateTime TTrendsPage::CursorMinute() const
{
    // Graph points are minutes, so the cursor's point divided by 1440 is its offset in days.
    return GraphTrend->GetStartDateTime() + GraphTrend->GetCursorX() / MinutesPerDay;
}

// On the start of a minute, so that each arrow key press moves a whole point;
// kept, the cursor stays on its minute, or the nearest end of the span.
void TTrendsPage::PlaceCursor(TCursorPlace place, TDateTime kept)
{
    const int last = GraphTrend->GetGraphSize() - 1;
    // A kept minute outside the new span clamps to the nearer end: 13:00 with the span starting at
    // 13:38 gives point 0.
    const auto keptPoint = std::lround((kept - Current.Request.Start) * MinutesPerDay);
    const int point = place == TCursorPlace::First  ? 0
                      : place == TCursorPlace::Last ? last
                                                    : static_cast<int>(std::clamp<long>(keptPoint, 0, last));
    // The cursor is set in seconds from the span's start, always a whole multiple of 60.
    GraphTrend->SetAbsCursorSecond(point * SecondsPerMinute);
}

void TTrendsPage::ShowCursorValues()
{
    const auto j = static_cast<std::size_t>(GraphTrend->GetCursorX());
    LabelCursor->setText("Курсор: " + Moment(GraphTrend->GetCursorTime()));
    const auto& names = Current.Request.Names;
    for (std::size_t i = 0; i < LabelValues.size(); ++i) {
        if (i >= names.size()) {
            LabelValues[i]->clear();
            continue;
        }
        const bool missing = std::find(Current.Missing.begin(), Current.Missing.end(), names[i]) != Current.Missing.end();
        const bool present = j < Current.Present[i].size() && Current.Present[i][j];
        // A signal without a column shows "нет столбца", a minute without a value shows a dash,
        // and any other value is shown to three decimals.
        const std::string value = missing ? "нет столбца" : present ? FormatDecimals(Current.Values[i][j], 3) : "—";
        LabelValues[i]->setText(Q(names[i] + ": " + value));
    }
}

void TTrendsPage::ShowSpan()
{
    const TTrendRequest& r = Current.Request;
    // The end shown is the span's exclusive end, e.g. 13:38 — 14:38 for the hour up to and
    // including 14:37.
    QString text = Moment(r.Start) + " — " + Moment(r.Start + r.Minutes / MinutesPerDay);
    if (FollowClock)
        text += ", обновляется каждую минуту";
    ShowStatus(text, false);
}

void TTrendsPage::ShowStatus(const QString& text, bool fault)
{
    LabelStatus->setText(text);
    // The tip repeats the text, which may be wider than the label.
    LabelStatus->setToolTip(text);
    SetTextColor(*LabelStatus, fault ? Red() : Navy());
}

void TTrendsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the page starts the timer and reads at once, so the curves are current without
    // waiting a period.
    RefreshTimer.start();
    Refresh();
}

void TTrendsPage::hideEvent(QHideEvent* event)
{
    // A hidden page stops its timer and starts no reads.
    RefreshTimer.stop();
    QWidget::hideEvent(event);
}

bool TTrendsPage::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses on the graph go to StepCursor: only the arrows are consumed, and other keys
    // still reach the graph.
    if (watched == GraphTrend && event->type() == QEvent::KeyPress)
        return StepCursor(static_cast<QKeyEvent*>(event)->key());
    return QWidget::eventFilter(watched, event);
}

// An arrow key moves the cursor a minute; past either end it turns the page
// and the cursor stays on its minute's start (on the newest span there is
// no page after it).
bool TTrendsPage::StepCursor(int key)
{
    const int at = GraphTrend->GetAbsCursorSecond();
    const int last = (GraphTrend->GetGraphSize() - 1) * SecondsPerMinute;
    if (key == Qt::Key_Left) {
        // Points are 60 seconds apart, so less than 60 means the cursor is on point 0.
        if (at < SecondsPerMinute)
            PageBack();
        else
            GraphTrend->SetAbsCursorSecond(at - SecondsPerMinute);
    } else if (key == Qt::Key_Right) {
        // On the last point of the newest span, PageForward returns at once and the cursor stays
        // where it is.
        if (at + SecondsPerMinute > last)
            PageForward();
        else
            GraphTrend->SetAbsCursorSecond(at + SecondsPerMinute);
    } else {
        return false;
    }
    // The labels follow the cursor at once; after a page turn they show the old values until the
    // new read arrives.
    ShowCursorValues();
    return true;
}
