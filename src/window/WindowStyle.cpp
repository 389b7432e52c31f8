/*
 * Makes bold fonts of a named family at a pixel size, and recolours a widget's text. SetTextColor
 * edits a copy of the widget's palette for the window-text, button-text and text roles in the
 * active and inactive groups.
 */
#include "window/WindowStyle.h"

#include <QPalette>
#include <QWidget>

namespace windowstyle {

namespace {

QFont Bold(const char* family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

}  // namespace

QFont CourierBold(int pixelSize)
{
    return Bold("Courier New", pixelSize);
}

QFont TimesBold(int pixelSize)
{
    return Bold("Times New Roman", pixelSize);
}

void SetTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    // Disabled controls keep the style's grey, so a disabled button looks it.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(group, role, color);
    // The edited copy has no effect until it is set back on the widget.
    widget.setPalette(palette);
}

}  // namespace windowstyle
