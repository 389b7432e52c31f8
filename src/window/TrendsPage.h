#pragma once
#include "window/TrendData.h"
#include "window/TrendReader.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TFlyPanel;
class TMonGraph;
class TSqlConnection;

// Page "Тренды": the minute averages the service stored in pu_data, up to
// eight signals at a time as curves over 1 hour, 8 hours, 24 hours or 7 days.
// The newest span ends with the current minute, follows the clock and is
// read again every minute while the page is shown; "Раньше" and "Позже", and
// the arrow keys past either end of the graph, page back and forth. The
// cursor (a click, or the arrow keys a minute a press) shows the time and
// each value under it. The signal choice sits on a panel at the page's left
// edge that slides away while the pointer is elsewhere. Reads run on a
// thread of their own, so the window never waits for the server.
class TTrendsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxSignals = 8;
    static constexpr int RefreshMs = 60000;
    // A read that takes longer says so on the page.
    static constexpr int SlowReadMs = 250;

    explicit TTrendsPage(TSqlConnection& connection, QWidget* parent = nullptr);

    // The choice after a load of the signal set; chosen names that are still
    // there stay chosen.
    void SetSignalNames(const std::vector<std::string>& names);
    std::vector<std::string> ChosenSignals() const;
    int SpanMinutes() const;
    // The first minute of the span asked for.
    TDateTime SpanStart() const;
    // The span ends with the current minute and follows the clock.
    bool Following() const { return FollowClock; }
    // A read is under way.
    bool Reading() const { return Reader.Busy(); }

    void Refresh();
    void PageBack();
    void PageForward();
    void ShowNow();

    TFlyPanel* PanelSignals;
    QListWidget* ListSignals;
    QComboBox* ComboSpan;
    QPushButton* ButEarlier;
    QPushButton* ButLater;
    QPushButton* ButNow;
    TMonGraph* GraphTrend;
    QLabel* LabelStatus;
    QLabel* LabelCursor;
    std::array<QLabel*, MaxSignals> LabelValues;
    QTimer RefreshTimer;

Q_SIGNALS:
    // A read ended: its curves are drawn, or the status says why not.
    void Shown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TCursorPlace { Keep, First, Last };
    void BuildGraph();
    void BuildControls();
    void BuildPanel();
    void SignalChecked(QListWidgetItem* item);
    void Read(TCursorPlace place);
    void ReadEnded(const TTrendData& read);
    void ShowData(const TTrendData& read);
    void DrawCurves();
    void FitLimits();
    TDateTime CursorMinute() const;
    void PlaceCursor(TCursorPlace place, TDateTime kept);
    void ShowCursorValues();
    void ShowCurrentStatus();
    void ShowSpan();
    void ShowStatus(const QString& text, bool fault);
    bool StepCursor(int key);

    TTrendReader Reader;
    // The end of the span asked for (a whole minute, not included).
    TDateTime End = 0;
    bool FollowClock = true;
    TCursorPlace CursorPlace = TCursorPlace::Last;
    // What the graph shows, and whether it is the newest span.
    TTrendData Current;
    bool ShownNewest = false;
};
