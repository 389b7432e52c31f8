#pragma once
#include "acquisition/ServiceSnapshot.h"
#include "window/WindowStyle.h"

#include <QIcon>
#include <QObject>

#include <array>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

// The notification-area icon: a picture for stopped and two that alternate
// with the control cycles while acquisition runs, a two-line tip, left click
// to show the window, right click for the menu "Показать" / "Выгрузить".
class TTrayIcon : public QObject {
    Q_OBJECT
public:
    TTrayIcon();
    ~TTrayIcon() override;

    // False where the desktop has no notification area; the icon then does nothing.
    bool Available() const { return Tray != nullptr; }

    // Picture and tip for the state shown.
    void ShowState(const TServiceSnapshot& s);

    int TrayIconIndex = 0;
    std::string TrayHint = windowstyle::AppTitle;

    // The pictures of ImageList1: 0 stopped, 1 and 2 running.
    static const std::array<QIcon, 3>& ImageList1();

Q_SIGNALS:
    void ShowRequested();
    void ExitRequested();

private:
    void TrayNotify();

    int ShownIndex = -1;
    std::string ShownHint;
    std::unique_ptr<QMenu> PopupMenu1;
    std::unique_ptr<QSystemTrayIcon> Tray;
};
