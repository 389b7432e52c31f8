/*
 * Draws the tray pictures at run time and keeps the tray icon's picture and tip in step with
 * service snapshots. ShowState derives an index into ImageList1 and a tip text. TrayNotify pushes
 * them to the QSystemTrayIcon only when they differ from what it pushed last. Where the desktop
 * has no tray, the constructor leaves Tray null, and TrayNotify then does nothing.
 */
#include "window/TrayIcon.h"

#include "window/WindowStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

using windowstyle::Q;

namespace {

// A disc in `fill` with a symbol in white: a square when stopped, a
// triangle pointing right (running) or a bar-and-triangle (running, other
// phase), so the picture visibly changes from cycle to cycle.
QIcon Picture(const QColor& fill, int symbol)
{
    // A 32-pixel square with a transparent background, so only the navy-rimmed disc shows.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.setBrush(fill);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (symbol == 0) {
        p.drawRect(11, 11, 10, 10);
    } else if (symbol == 1) {
        const QPointF triangle[] = {{12, 9}, {24, 16}, {12, 23}};
        p.drawPolygon(triangle, 3);
    } else {
        p.drawRect(9, 9, 4, 14);
        const QPointF triangle[] = {{15, 9}, {25, 16}, {15, 23}};
        p.drawPolygon(triangle, 3);
    }
    return QIcon(pixmap);
}

}  // namespace

const std::array<QIcon, 3>& TTrayIcon::ImageList1()
{
    // Built once on the first call and shared from then on: index 0 on red, 1 and 2 on two greens.
    static const std::array<QIcon, 3> pictures = {
        Picture(QColor(160, 0, 0), 0),
        Picture(QColor(0, 128, 0), 1),
        Picture(QColor(0, 170, 80), 2),
    };
    return pictures;
}

TTrayIcon::TTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    PopupMenu1 = std::make_unique<QMenu>();
    connect(PopupMenu1->addAction("Показать"), &QAction::triggered, this, &TTrayIcon::ShowRequested);
    connect(PopupMenu1->addAction("Выгрузить"), &QAction::triggered, this, &TTrayIcon::ExitRequested);
    Tray = std::make_unique<QSystemTrayIcon>();
    Tray->setContextMenu(PopupMenu1.get());
    connect(Tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    Q_EMIT ShowRequested();
            });
    // ShownIndex starts at -1, so this first call always sets the starting picture and tip before
    // the icon is shown.
    TrayNotify();
    Tray->show();
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::ShowState(const TServiceSnapshot& s)
{
    if (s.ControlRunFlag) {
        // Alternates with the cycle count: an odd count gives picture 2, an even one picture 1.
        TrayIconIndex = s.CycleCount % 2 + 1;
        TrayHint = std::string(windowstyle::AppTitle) + ".\nПоток контроля активен.";
    } else {
        TrayIconIndex = 0;
        TrayHint = std::string(windowstyle::AppTitle) + ".\nКонтроль остановлен.";
    }
    if (s.SpoolDepth > 0)
        TrayHint += "\nЗаписей в буфере: " + std::to_string(s.SpoolDepth) + ".";
    if (!s.CopyNote.empty())
        TrayHint += "\nСервер MySQL недоступен: " + s.CopyNote + ".";
    TrayNotify();
}

// Only a change goes to the notification area, not every tick's same picture.
void TTrayIcon::TrayNotify()
{
    if (!Tray || (TrayIconIndex == ShownIndex && TrayHint == ShownHint))
        return;
    ShownIndex = TrayIconIndex;
    ShownHint = TrayHint;
    Tray->setIcon(ImageList1()[static_cast<std::size_t>(TrayIconIndex)]);
    Tray->setToolTip(Q(TrayHint));
}
