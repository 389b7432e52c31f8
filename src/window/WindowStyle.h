#pragma once
#include <QColor>
#include <QFont>

#include <string>

class QWidget;

// The window's look: Courier New bold in navy (Liberation Mono stands in on
// Linux with the same metrics), a fixed client area.
namespace windowstyle {

constexpr int ClientWidth = 694;
constexpr int ClientHeight = 493;
constexpr int BottomPanelHeight = 40;
// Fixed so that the page area, and every control on it, sits at a known place.
constexpr int TabBarHeight = 24;

// The service's name: the application's own, the start of the window's
// caption and of the tray icon's tip.
inline constexpr char AppTitle[] = "Служба приема ВИРЕЯ";

inline QColor Navy() { return QColor(0, 0, 128); }
inline QColor Green() { return QColor(0, 128, 0); }
inline QColor Red() { return QColor(255, 0, 0); }

QFont CourierBold(int pixelSize);
QFont TimesBold(int pixelSize);
// Text colour of a widget and its children.
void SetTextColor(QWidget& widget, const QColor& color);

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace windowstyle
