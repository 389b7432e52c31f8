#pragma once
#include <QFrame>
#include <QTimer>

// A panel that shrinks to its hidden size once the mouse pointer has stayed
// away from it for HideDelay + 2 checks in a row, and grows back to its full
// size when the pointer moves over it, each in AnimateTime + 1 steps of one
// 100 ms check. A HideDelay below 1 keeps the panel as it is. A size that
// takes part in no animation (show and hide values equal) is never touched,
// so a panel that slides sideways keeps the height its layout gives it.
// Hidden sizes below 3 pixels are taken as 3, so that a hidden panel can
// always be found with the pointer. GUI thread only.
class TFlyPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr int MinHiddenSize = 3;
    static constexpr int CheckInterval = 100;

    explicit TFlyPanel(QWidget* parent = nullptr);

    int GetShowWidth() const { return ShowWidth; }
    void SetShowWidth(int pixels) { ShowWidth = pixels; }
    int GetShowHeight() const { return ShowHeight; }
    void SetShowHeight(int pixels) { ShowHeight = pixels; }
    int GetHideWidth() const { return HideWidth; }
    void SetHideWidth(int pixels);
    int GetHideHeight() const { return HideHeight; }
    void SetHideHeight(int pixels);
    // Steps of an animation (checks of 100 ms).
    int GetAnimateTime() const { return AnimateTime; }
    void SetAnimateTime(int ticks) { AnimateTime = ticks; }
    // Checks the pointer must stay outside before the panel hides.
    int GetHideDelay() const { return HideDelay; }
    void SetHideDelay(int ticks) { HideDelay = ticks; }

    bool GetHidden() const { return Hidden; }
    bool GetShowing() const { return Showing; }
    bool GetHiding() const { return Hiding; }
    const QTimer& GetCheckTimer() const { return CheckTimer; }

public Q_SLOTS:
    // One check: the next step of a running animation, or a look at where
    // the pointer is. CheckTimer calls it every 100 ms.
    void OnCheckTimer();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnMouseMoveInt();
    void ShowStep();
    void HideStep();
    bool Animate(int fromW, int fromH, int toW, int toH);
    void WatchPointer();
    bool PointerInside() const;
    void Resize(int w, int h, int changeW, int changeH);

    int ShowWidth = 100;
    int ShowHeight = 100;
    int HideWidth = 100;
    int HideHeight = 100;
    int AnimateTime = 5;
    int HideDelay = 0;
    bool Hidden = false;
    bool Showing = false;
    bool Hiding = false;
    int Step = 0;
    int OutsideTicks = 0;
    QTimer CheckTimer;
};
