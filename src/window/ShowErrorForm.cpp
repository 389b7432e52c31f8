/*
 * Builds a fixed-size, always-on-top tool window with white bold text on a navy or red background.
 * ShowEvent wakes the screen through the shared TScreenSaver, sets the colour, text and formatted
 * time, and centres the window the first time only. The button, Enter and a close request all lead
 * to HideForm, which hides the window and emits Hidden. A 10 s timer raises the window while it is
 * visible.
 */
#include "window/ShowErrorForm.h"

#include "eventlog/Eventlog.h"
#include "window/ScreenSaver.h"
#include "window/WindowStyle.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

using namespace windowstyle;

namespace {

QLabel* Text(QWidget* parent, const QString& text, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    label->setFont(TimesBold(pixelSize));
    SetTextColor(*label, Qt::white);
    return label;
}

}  // namespace

TShowErrorForm::TShowErrorForm(TScreenSaver& screenSaver, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      ScreenSaver(screenSaver)
{
    setWindowTitle("Внимание");
    setFixedSize(426, 164);
    // Background filling is needed for the Window colour set in ShowEvent to be painted.
    setAutoFillBackground(true);
    Text(this, "Время:", 16)->setGeometry(16, 11, 70, 20);
    Label2 = Text(this, "15.05.2001 15:35:01", 16);
    Label2->setGeometry(80, 13, 330, 20);
    Label3 = Text(this, "Неизвестно где случилось непонятно что. Срочно примите меры.", 21);
    Label3->setGeometry(6, 36, 414, 85);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setWordWrap(true);
    ButHide = new QPushButton("Закрыть", this);
    ButHide->setGeometry(163, 130, 100, 25);
    ButHide->setFont(TimesBold(14));
    SetTextColor(*ButHide, Navy());
    ButHide->setDefault(true);
    connect(ButHide, &QPushButton::clicked, this, &TShowErrorForm::HideForm);
    Timer1.setInterval(10000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (isVisible())
            raise();
    });
    Timer1.start();
}

QString TShowErrorForm::EventTimeText(TDateTime time)
{
    const TDateTimeParts p = DecodeDateTime(time);
    QString month = QLocale().monthName(p.Month, QLocale::ShortFormat);
    // Some locales end short month names with a period; it is dropped so the name sits directly
    // before the year.
    if (month.endsWith('.'))
        month.chop(1);
    return QString::asprintf("%02d ", p.Day) + month +
           QString::asprintf(" %04d в %02d:%02d:%02d", p.Year, p.Hour, p.Minute, p.Second);
}

void TShowErrorForm::ShowEvent(const std::string& text, TDateTime time, std::int32_t kind)
{
    ScreenSaver.Wake();
    QPalette palette = this->palette();
    // Only the EventRedBackground bit of kind is tested; any other bits leave the window navy.
    palette.setColor(QPalette::Window, (kind & EventRedBackground) ? Red() : Navy());
    setPalette(palette);
    Label3->setText(Q(text));
    Label2->setText(EventTimeText(time));
    // The window is centred on the primary screen only at its first showing, so later events
    // appear where the operator left it.
    if (!Placed) {
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        move(desktop.center() - rect().center());
        Placed = true;
    }
    show();
    raise();
}

void TShowErrorForm::HideForm()
{
    hide();
    Q_EMIT Hidden();
}

void TShowErrorForm::closeEvent(QCloseEvent* event)
{
    // The close is refused so the widget is only hidden and the same path as the button emits
    // Hidden.
    event->ignore();
    HideForm();
}

void TShowErrorForm::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter go through the button's click, which runs HideForm; other keys take the
    // default handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        ButHide->click();
    else
        QWidget::keyPressEvent(event);
}
