#include "components/Flypanel.h"

#include "GuiTestApp.h"
#include "WaitUntil.h"

#include <QCursor>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QPoint FarAway(5000, 5000);

// A panel at (100, 100) of the screen that slides between `show` and `hide`
// pixels wide; its height takes part in no animation. The checks are run by
// the test, one call a tick.
std::unique_ptr<TFlyPanel> PanelOf(int show, int hide, int delay = 3, int steps = 5)
{
    GuiTestApp();
    auto panel = std::make_unique<TFlyPanel>();
    panel->move(100, 100);
    panel->resize(show, 100);
    panel->SetShowWidth(show);
    panel->SetHideWidth(hide);
    panel->SetHideDelay(delay);
    panel->SetAnimateTime(steps);
    return panel;
}

void PointInside(const TFlyPanel& panel)
{
    QCursor::setPos(panel.mapToGlobal(QPoint(panel.width() / 2, panel.height() / 2)));
}

// The widths after each of `ticks` checks.
std::vector<int> Widths(TFlyPanel& panel, int ticks)
{
    std::vector<int> widths;
    for (int i = 0; i < ticks; ++i) {
        panel.OnCheckTimer();
        widths.push_back(panel.width());
    }
    return widths;
}

TEST(FlyPanel, HidesOnTheFifthTickOutsideInFiveSteps)
{
    auto panel = PanelOf(200, 20);
    QCursor::setPos(FarAway);
    EXPECT_EQ(Widths(*panel, 4), (std::vector<int>{200, 200, 200, 200}));
    EXPECT_FALSE(panel->GetHiding());
    panel->OnCheckTimer();
    EXPECT_TRUE(panel->GetHiding());
    EXPECT_EQ(Widths(*panel, 6), (std::vector<int>{200, 164, 128, 92, 56, 20}));
    EXPECT_TRUE(panel->GetHidden());
    EXPECT_FALSE(panel->GetHiding());
    EXPECT_EQ(panel->height(), 100);
    EXPECT_EQ(Widths(*panel, 10), std::vector<int>(10, 20));
}

TEST(FlyPanel, ShowsAgainWhenThePointerIsOverIt)
{
    auto panel = PanelOf(200, 20);
    QCursor::setPos(FarAway);
    Widths(*panel, 11);
    ASSERT_TRUE(panel->GetHidden());
    PointInside(*panel);
    panel->OnCheckTimer();
    EXPECT_TRUE(panel->GetShowing());
    EXPECT_EQ(Widths(*panel, 6), (std::vector<int>{20, 56, 92, 128, 164, 200}));
    EXPECT_FALSE(panel->GetHidden());
    EXPECT_FALSE(panel->GetShowing());
}

TEST(FlyPanel, PointerComingBackInTimeKeepsThePanel)
{
    auto panel = PanelOf(200, 20);
    QCursor::setPos(FarAway);
    Widths(*panel, 4);
    PointInside(*panel);
    panel->OnCheckTimer();
    QCursor::setPos(FarAway);
    EXPECT_EQ(Widths(*panel, 4), std::vector<int>(4, 200));
    EXPECT_FALSE(panel->GetHiding());
}

TEST(FlyPanel, MouseMoveShowsAHiddenPanelButNeverStopsAHidingOne)
{
    auto panel = PanelOf(200, 20);
    QCursor::setPos(FarAway);
    Widths(*panel, 7);
    ASSERT_TRUE(panel->GetHiding());
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(105, 105), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &move);
    EXPECT_FALSE(panel->GetShowing());
    EXPECT_EQ(Widths(*panel, 4), (std::vector<int>{128, 92, 56, 20}));
    ASSERT_TRUE(panel->GetHidden());
    // Hidden now: a move over it starts showing, wherever the pointer is at
    // the next check.
    QCoreApplication::sendEvent(panel.get(), &move);
    EXPECT_TRUE(panel->GetShowing());
    EXPECT_EQ(Widths(*panel, 6), (std::vector<int>{20, 56, 92, 128, 164, 200}));
}

TEST(FlyPanel, SizesThatCannotStepJumpAtTheEnd)
{
    struct Case {
        int Show, Hide, Delay, Steps;
        std::vector<int> Widths;  // from the tick hiding starts on
        bool Hidden;
    };
    const Case cases[] = {
        // HideDelay 0: the panel stays as it is.
        {200, 20, 0, 5, std::vector<int>(7, 200), false},
        // Equal sizes: it hides and shows as usual, at one size.
        {150, 150, 3, 5, std::vector<int>(7, 150), true},
        // 2 pixels over 5 steps: no step, the width jumps at the end.
        {22, 20, 3, 5, {22, 22, 22, 22, 22, 22, 20}, true},
        // No animation: the final size on the first tick.
        {200, 20, 3, 0, {200, 20, 20, 20, 20, 20, 20}, true},
        // A hidden size below 3 pixels is taken as 3.
        {200, 0, 3, 0, {200, 3, 3, 3, 3, 3, 3}, true},
    };
    for (const auto& c : cases) {
        auto panel = PanelOf(c.Show, c.Hide, c.Delay, c.Steps);
        QCursor::setPos(FarAway);
        Widths(*panel, 4);
        EXPECT_EQ(Widths(*panel, 7), c.Widths) << c.Show << " " << c.Hide << " " << c.Delay << " " << c.Steps;
        EXPECT_EQ(panel->GetHidden(), c.Hidden) << c.Show << " " << c.Hide;
    }
}

TEST(FlyPanel, HeightSlidesLikeTheWidth)
{
    auto panel = PanelOf(100, 100, 1, 2);
    panel->resize(100, 80);
    panel->SetShowHeight(80);
    panel->SetHideHeight(10);
    QCursor::setPos(FarAway);
    Widths(*panel, 3);
    std::vector<int> heights;
    for (int i = 0; i < 3; ++i) {
        panel->OnCheckTimer();
        heights.push_back(panel->height());
    }
    EXPECT_EQ(heights, (std::vector<int>{80, 45, 10}));
    EXPECT_EQ(panel->width(), 100);
}

TEST(FlyPanel, ItsTimerChecksEveryTenthOfASecond)
{
    auto panel = PanelOf(200, 20, 1, 1);
    EXPECT_TRUE(panel->GetCheckTimer().isActive());
    EXPECT_EQ(panel->GetCheckTimer().interval(), 100);
    QCursor::setPos(FarAway);
    EXPECT_TRUE(WaitUntil(
        [&] {
            ProcessGuiEvents();
            return panel->GetHidden();
        },
        5000));
    EXPECT_EQ(panel->width(), 20);
}

}  // namespace
