#include "components/Flypanel.h"

#include <QCursor>
#include <QMouseEvent>

#include <algorithm>

TFlyPanel::TFlyPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setMouseTracking(true);
    resize(100, 100);
    CheckTimer.setInterval(CheckInterval);
    connect(&CheckTimer, &QTimer::timeout, this, &TFlyPanel::OnCheckTimer);
    CheckTimer.start();
}

void TFlyPanel::SetHideWidth(int pixels)
{
    HideWidth = std::max(MinHiddenSize, pixels);
}

void TFlyPanel::SetHideHeight(int pixels)
{
    HideHeight = std::max(MinHiddenSize, pixels);
}

void TFlyPanel::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMoveInt();
    QFrame::mouseMoveEvent(event);
}

void TFlyPanel::OnMouseMoveInt()
{
    if (HideDelay < 1)
        return;
    OutsideTicks = 0;
    if (Hidden && !Showing) {
        Step = 0;
        Showing = true;
    }
}

void TFlyPanel::OnCheckTimer()
{
    if (HideDelay < 1)
        return;
    if (Showing)
        ShowStep();
    else if (Hiding)
        HideStep();
    else
        WatchPointer();
}

void TFlyPanel::ShowStep()
{
    OutsideTicks = 0;
    if (Animate(HideWidth, HideHeight, ShowWidth, ShowHeight)) {
        Showing = false;
        Hidden = false;
    }
}

void TFlyPanel::HideStep()
{
    if (Animate(ShowWidth, ShowHeight, HideWidth, HideHeight)) {
        Hiding = false;
        Hidden = true;
    }
}

// One tick of an animation: AnimateTime sizes in equal whole steps from the
// start size (the first of them the start size itself), then the end size.
// True when the end size is reached.
bool TFlyPanel::Animate(int fromW, int fromH, int toW, int toH)
{
    if (Step < AnimateTime) {
        const int dw = (toW - fromW) / AnimateTime;
        const int dh = (toH - fromH) / AnimateTime;
        Resize(fromW + Step * dw, fromH + Step * dh, dw, dh);
        ++Step;
        return false;
    }
    Resize(toW, toH, toW - fromW, toH - fromH);
    return true;
}

void TFlyPanel::WatchPointer()
{
    const bool inside = PointerInside();
    if (Hidden) {
        if (inside) {
            OutsideTicks = 0;
            if (!Showing) {
                Step = 0;
                Showing = true;
            }
        }
        return;
    }
    if (inside) {
        OutsideTicks = 0;
        return;
    }
    const int outside = OutsideTicks++;
    if (outside > HideDelay) {
        Hiding = true;
        Step = 0;
    }
}

// Strictly inside the client area, in screen coordinates.
bool TFlyPanel::PointerInside() const
{
    const QPoint at = QCursor::pos();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    return at.x() > topLeft.x() && at.y() > topLeft.y() && at.x() < topLeft.x() + width() &&
           at.y() < topLeft.y() + height();
}

// A size is set only where its change (`changeW`, `changeH`) is not 0, and
// then held, so that a layout keeps it.
void TFlyPanel::Resize(int w, int h, int changeW, int changeH)
{
    if (changeW != 0)
        setFixedWidth(w);
    if (changeH != 0)
        setFixedHeight(h);
}
