/*
 * Builds the state page by hand at fixed pixel places and refreshes it from service snapshots. The
 * constructor creates the caption rows, the buttons, the hidden warning labels and the
 * five-by-three device grid. ShowState then rewrites every value from one TServiceSnapshot and
 * shows or hides each warning by the snapshot's fields. The grid paints through
 * TStateCellDelegate, which tells fixed cells from data cells by row 0 and column 0. SetCell
 * writes a cell only when its text changes, since ShowState rewrites the whole grid on every
 * snapshot.
 */
#include "window/StatePage.h"

#include "window/WindowStyle.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace windowstyle;

namespace {

constexpr int RowHeight = 24;
constexpr int ColumnWidths[] = {80, 300, 70};
// Captions of grid rows 0 to 3; a null entry is a data cell that ShowState fills, and row 4 has no
// captions at all, so it stays blank.
const char* const FixedTexts[4][3] = {
    {" Модуль", "   Последний успешный опрос", "Ошибок"},
    {" JUMO 1", nullptr, nullptr},
    {"ИТМ-22", nullptr, nullptr},
    {"ТРМ-202", nullptr, nullptr},
};

// Fixed cells look like a grid's fixed row and column; the others are white
// with navy times and red counts, the text centred in the cell.
class TStateCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const QString text = index.data().toString();
        painter->save();
        painter->setFont(option.font);
        // Row 0 and column 0 are the fixed cells: they are drawn on the button colour,
        // left-aligned 2 pixels in from the cell's edge.
        if (index.row() == 0 || index.column() == 0) {
            painter->fillRect(r, option.palette.button());
            painter->setPen(Navy());
            painter->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        } else {
            OnDrawStateCell(painter, option, index.column(), text);
        }
        painter->restore();
    }

private:
    // Column 1 holds the times and column 2 the error counts; the text is centred by hand from the
    // font metrics, e.g. 100-pixel text in a 300-pixel cell starts 100 pixels in.
    static void OnDrawStateCell(QPainter* painter, const QStyleOptionViewItem& option, int column,
                                const QString& text)
    {
        const QRect r = option.rect;
        painter->fillRect(r, Qt::white);
        painter->setPen(column == 1 ? Navy() : Red());
        const QFontMetrics metrics(option.font);
        const int left = r.left() + (r.width() - metrics.horizontalAdvance(text)) / 2;
        const int top = r.top() + (r.height() - metrics.height()) / 2;
        // drawText takes a baseline here, so the ascent is added to the top of the centred text
        // box.
        painter->drawText(left, top + metrics.ascent(), text);
    }
};

// A time of zero or less gives an empty cell, so a slot without a time shows nothing.
QString TimeCell(TDateTime t)
{
    return t > 0 ? Q(FormatDateTime("dd.mm.yyyy hh:nn:ss", t)) : QString();
}

}  // namespace

TStatePage::TStatePage(QWidget* parent)
    : QWidget(parent)
{
    LabelThreadInfo = AddRow(0, "Поток контроля аппаратуры:");
    LabelCycleCounter = AddRow(1, "Количество циклов опроса:");
    Label_itm22_cycle_count = AddRow(2, "Циклов опроса ИТМ-22:");
    Label_jumo_cycle_count = AddRow(3, "Циклов опроса JUMO:");
    Label_trm202_cycle_count = AddRow(4, "Циклов опроса ТРМ 202:");
    LabelErrorCounter = AddRow(5, "Количество ошибок:");
    LabelWorkTime = AddRow(6, "Время работы потока:");
    ButStart = new QPushButton("Старт", this);
    ButStart->setGeometry(StartButtonRect);
    ButStop = new QPushButton("Стоп", this);
    ButStop->setGeometry(StopButtonRect);
    LabelSpool = new QLabel(this);
    LabelSpool->setGeometry(SpoolRect);
    SetTextColor(*LabelSpool, Red());
    LabelSpool->hide();
    BuildGrid();
    LabelSetpointUnreached = new QLabel("Задание не дошло до регулятора", this);
    LabelSetpointUnreached->setGeometry(16, 370, 400, 22);
    SetTextColor(*LabelSetpointUnreached, Red());
    LabelSetpointUnreached->hide();
    LabelFailure = new QLabel(this);
    LabelFailure->setGeometry(16, 394, 662, 40);
    LabelFailure->setWordWrap(true);
    LabelFailure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetTextColor(*LabelFailure, Red());
    LabelFailure->hide();
    LabelCopy = new QLabel(this);
    LabelCopy->setGeometry(16, 436, 662, 22);
    SetTextColor(*LabelCopy, Red());
    LabelCopy->hide();
}

QLabel* TStatePage::AddRow(int row, const char* caption)
{
    // Rows lie 30 pixels apart from 16 down, so row 6, the last, sits at 196, above the grid at
    // 240. Only the value label is returned; the caption label belongs to the page and is never
    // touched again.
    const int top = 16 + row * 30;
    auto* label = new QLabel(caption, this);
    label->setGeometry(16, top, 250, 22);
    auto* value = new QLabel(this);
    value->setGeometry(270, top, 190, 22);
    return value;
}

void TStatePage::BuildGrid()
{
    // Five rows of three: rows 0 to 3 take FixedTexts, and the fifth row stays blank.
    StringGrid_state = new QTableWidget(5, 3, this);
    QTableWidget& grid = *StringGrid_state;
    grid.setObjectName("StringGrid_state");
    grid.setFont(CourierBold(16));
    grid.horizontalHeader()->hide();
    grid.verticalHeader()->hide();
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionMode(QAbstractItemView::NoSelection);
    grid.setFocusPolicy(Qt::NoFocus);
    grid.setItemDelegate(new TStateCellDelegate(&grid));
    int width = 0;
    for (int c = 0; c < 3; ++c) {
        grid.setColumnWidth(c, ColumnWidths[c]);
        width += ColumnWidths[c];
    }
    for (int r = 0; r < 5; ++r) {
        grid.setRowHeight(r, RowHeight);
        // Every cell gets an item up front, since SetCell uses the item it fetches without
        // checking it.
        for (int c = 0; c < 3; ++c)
            grid.setItem(r, c, new QTableWidgetItem);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (FixedTexts[r][c])
                SetCell(r, c, FixedTexts[r][c]);
    // The grid is sized to its cells plus the frame on both sides: 80 + 300 + 70 = 450 pixels wide
    // and 5 × 24 = 120 high, so all cells fit without the scroll bars that are switched off.
    const int frame = 2 * grid.frameWidth();
    grid.setGeometry(16, 240, width + frame, 5 * RowHeight + frame);
}

void TStatePage::SetCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = StringGrid_state->item(row, column);
    if (item->text() != text)
        item->setText(text);
}

std::string TStatePage::WorkTimeText(TDateTime elapsed)
{
    // The days become whole seconds, and a negative time clamps to zero. E.g. 1.5 days is 129600
    // seconds, giving "01 12:00:00"; 0.25 days gives "06:00:00".
    const long long seconds = std::max(0LL, std::llround(elapsed * 86400.0));
    const long long days = seconds / 86400;
    const int rest = static_cast<int>(seconds % 86400);
    char text[48];
    if (days >= 1)
        std::snprintf(text, sizeof text, "%02lld %02d:%02d:%02d", days, rest / 3600, rest / 60 % 60,
                      rest % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", rest / 3600, rest / 60 % 60, rest % 60);
    return text;
}

void TStatePage::ShowState(const TServiceSnapshot& s)
{
    const bool running = s.ControlRunFlag;
    LabelThreadInfo->setText(running ? "Активен" : "Остановлен");
    SetTextColor(*LabelThreadInfo, running ? Green() : Red());
    LabelCycleCounter->setText(QString::number(s.CycleCount));
    LabelErrorCounter->setText(QString::number(s.ErrorCount));
    // Start is enabled only while stopped and Stop only while running; the work time is blank once
    // the thread stops.
    ButStart->setEnabled(!running);
    ButStop->setEnabled(running);
    // Now minus RunStartTime is a span in days, the unit WorkTimeText takes.
    LabelWorkTime->setText(running ? Q(WorkTimeText(s.Now - s.RunStartTime)) : QString());
    Label_itm22_cycle_count->setText(QString::number(s.itm22_cycle_count));
    Label_jumo_cycle_count->setText(QString::number(s.jumo_cycle_count));
    Label_trm202_cycle_count->setText(QString::number(s.trm202_cycle_count));
    LabelSpool->setText("Записей в буфере: " + QString::number(s.SpoolDepth));
    LabelSpool->setVisible(s.SpoolDepth > 0);
    LabelSetpointUnreached->setVisible(s.SetpointUnreached);
    ShowFailure(s);
    // The label always gets the prefix, but it shows only while CopyNote has text.
    LabelCopy->setText(Q("Сервер MySQL недоступен: " + s.CopyNote));
    LabelCopy->setVisible(!s.CopyNote.empty());
    // Snapshot slot i goes to grid row i + 1: slot 0 to the JUMO 1 row, 1 to ИТМ-22 and 2 to
    // ТРМ-202. Column 1 gets the last poll time and column 2 the error count.
    for (int slot = 0; slot < 3; ++slot) {
        SetCell(slot + 1, 1, TimeCell(s.LastPollTime[static_cast<std::size_t>(slot)]));
        SetCell(slot + 1, 2, QString::number(s.PollErrors[static_cast<std::size_t>(slot)]));
    }
}

// A thread's fault ended the run, or the last start failed: the reason stays
// in sight until a start succeeds.
void TStatePage::ShowFailure(const TServiceSnapshot& s)
{
    // When both are set, a thread fault wins over a start failure; only the start failure gets the
    // prefix.
    const std::string text = !s.ThreadFault.empty()  ? s.ThreadFault
                             : !s.StartFailure.empty() ? "Прием не запущен: " + s.StartFailure
                                                       : std::string();
    LabelFailure->setText(Q(text));
    LabelFailure->setToolTip(Q(text));
    // Hidden while the control thread runs, even when a text is left over from before.
    LabelFailure->setVisible(!text.empty() && !s.ControlRunFlag);
}
