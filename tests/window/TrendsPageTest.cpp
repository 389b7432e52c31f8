// The "Тренды" page on the test server, with minute rows of pu_data that the
// tests write.
#include "db/SqlText.h"
#include "WindowDbFixture.h"

#include "PrivateServer.h"
#include "WaitUntil.h"
#include "components/Flypanel.h"
#include "components/Mongraph.h"
#include "eventlog/Utils.h"
#include "window/ControlPage.h"
#include "window/TrendsPage.h"
#include "window/WindowStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr double Minute = 1.0 / 1440;

std::string SqlMinute(TDateTime t)
{
    return SqlQuote(FormatDateTime("yyyy-mm-dd hh:nn:ss", t));
}

// Checks the signal `name` on the page's panel.
void Check(TTrendsPage& page, const QString& name, bool on = true)
{
    const auto items = page.ListSignals->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    items[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Runs the events until the page's reads have ended.
bool Settle(TTrendsPage& page)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return !page.Reading();
        },
        10000, 10);
}

// The minute of `t` on the graph.
int PointOf(const TTrendsPage& page, TDateTime t)
{
    return static_cast<int>(page.GraphTrend->TimeToIndex(t) / 60);
}

std::string Text(const QLabel* label)
{
    return label->text().toStdString();
}

class TrendsPageTest : public ::testing::Test, public TWindowDbFixture {
protected:
    TTrendsPage& Page() { return *Form().TabSheetTrends; }
    void Row(TDateTime minute, const std::string& columns, const std::string& values)
    {
        Db.Admin().Execute("insert into pu_data (RecMoment, " + columns + ") values (" + SqlMinute(minute) + ", " +
                           values + ")");
    }
    // The span before the current one, so that the clock moves nothing.
    TDateTime PageBack()
    {
        Page().PageBack();
        EXPECT_TRUE(Settle(Page()));
        EXPECT_FALSE(Page().Following());
        return Page().SpanStart();
    }
};

TEST_F(TrendsPageTest, ComesAfterTheTasksPage)
{
    const int tasks = Form().PageControl->indexOf(Form().TabSheetControl);
    EXPECT_EQ(Form().PageControl->indexOf(&Page()), tasks + 1);
    EXPECT_EQ(Form().PageControl->tabText(tasks + 1), "Тренды");
    // All eight tabs fit the window's width, the emulator's among them.
    Parts.Config.ShowEmulTab = true;
    Q_EMIT Service.FileRead();
    EXPECT_LE(Form().PageControl->tabBar()->sizeHint().width(), windowstyle::ClientWidth);
    EXPECT_EQ(Page().ListSignals->count(), static_cast<int>(Parts.Signals.SignalNames.size()));
    EXPECT_EQ(Page().LabelStatus->text().left(16), "Отметьте сигналы");
}

TEST_F(TrendsPageTest, ShowsTheMinuteAveragesOfTheChosenSignals)
{
    const TDateTime start = PageBack();
    Row(start, "PLS, T1", "1.5, 40");
    Row(start + Minute, "PLS", "1.75");
    Row(start + 3 * Minute, "PLS, T1", "0, 41");
    Row(start + 59 * Minute, "PLS", "2");
    Row(start + 60 * Minute, "PLS", "9");  // the next span's first minute
    Check(Page(), "PLS");
    Check(Page(), "T1");
    ASSERT_TRUE(Settle(Page()));

    TMonGraph& graph = *Page().GraphTrend;
    EXPECT_EQ(graph.GetGraphCount(), 2);
    EXPECT_EQ(graph.GetGraphSize(), 60);
    EXPECT_EQ(graph.GetIntervalSize(), 3600);
    EXPECT_NEAR(graph.GetStartDateTime(), start, Minute / 1000);
    EXPECT_EQ(graph.GetGraphPoint(0, 0), 1.5);
    EXPECT_EQ(graph.GetGraphPoint(0, 1), 1.75);
    EXPECT_EQ(graph.GetGraphPoint(1, 3), 41);
    EXPECT_EQ(graph.GetGraphPoint(0, 59), 2);
    EXPECT_LE(graph.GetYMin(), 0);
    EXPECT_GE(graph.GetYMax(), 41);

    // The cursor came to the newest minute; the keys move it a minute a press.
    EXPECT_EQ(Text(Page().LabelValues[0]), "PLS: 2");
    EXPECT_EQ(Text(Page().LabelValues[1]), "T1: —");
    QTest::keyClick(&graph, Qt::Key_Left);
    EXPECT_EQ(graph.GetCursorX(), 58);
    EXPECT_EQ(Text(Page().LabelValues[0]), "PLS: —");
    // A click puts it on a minute; a stored 0 is a value, a NULL is none.
    QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(graph.XtoScreen(3.5), 100));
    EXPECT_EQ(Text(Page().LabelCursor), "Курсор: " + FormatDateTime("dd.mm.yyyy hh:nn", start + 3 * Minute));
    EXPECT_EQ(Text(Page().LabelValues[0]), "PLS: 0");
    EXPECT_EQ(Text(Page().LabelValues[1]), "T1: 41");
    QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(graph.XtoScreen(1.5), 100));
    EXPECT_EQ(Text(Page().LabelValues[0]), "PLS: " + FormatDecimals(1.75, 3));
    EXPECT_EQ(Text(Page().LabelValues[1]), "T1: —");
    EXPECT_TRUE(Text(Page().LabelValues[2]).empty());

    // A new load of the signal set keeps the choice.
    Service.SignalNamesChanged(Parts.Signals.SignalNames);
    EXPECT_EQ(Page().ChosenSignals(), (std::vector<std::string>{"PLS", "T1"}));
}

TEST_F(TrendsPageTest, EachSpanHasAPointAMinute)
{
    Check(Page(), "PLS");
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(Page().GraphTrend->GetCursorX(), 59) << "the first read shows the newest minute";
    const int minutes[] = {60, 480, 1440, 10080};
    for (int i = 0; i < 4; ++i) {
        Page().ComboSpan->setCurrentIndex(i);
        ASSERT_TRUE(Settle(Page()));
        EXPECT_EQ(Page().GraphTrend->GetGraphSize(), minutes[i]);
        EXPECT_EQ(Page().GraphTrend->GetIntervalSize(), minutes[i] * 60);
        EXPECT_TRUE(Page().Following());
        EXPECT_FALSE(Page().ButLater->isEnabled());
        EXPECT_NEAR(Page().SpanStart() + minutes[i] * Minute, Now(), Minute * 1.01);
    }
}

TEST_F(TrendsPageTest, ArrowKeysPastTheEndsTurnThePage)
{
    Check(Page(), "PLS");
    ASSERT_TRUE(Settle(Page()));
    const TDateTime newest = Page().SpanStart();
    Row(newest - 30 * Minute, "PLS", "3");
    TMonGraph& graph = *Page().GraphTrend;
    graph.SetAbsCursorSecond(30);
    QTest::keyClick(&graph, Qt::Key_Left);
    ASSERT_TRUE(Settle(Page()));
    EXPECT_FALSE(Page().Following());
    EXPECT_NEAR(Page().SpanStart(), newest - 60 * Minute, Minute / 1000);
    EXPECT_EQ(graph.GetGraphPoint(0, 30), 3);
    EXPECT_EQ(graph.GetCursorX(), 59);
    EXPECT_TRUE(Page().ButLater->isEnabled());

    Page().ButEarlier->click();
    ASSERT_TRUE(Settle(Page()));
    EXPECT_NEAR(Page().SpanStart(), newest - 120 * Minute, Minute / 1000);
    QTest::keyClick(&graph, Qt::Key_Right);
    ASSERT_TRUE(Settle(Page()));
    EXPECT_NEAR(Page().SpanStart(), newest - 60 * Minute, Minute / 1000);
    EXPECT_EQ(graph.GetCursorX(), 0);
    QTest::keyClick(&graph, Qt::Key_Right);
    EXPECT_EQ(graph.GetCursorX(), 1);

    Page().ButNow->click();
    ASSERT_TRUE(Settle(Page()));
    EXPECT_TRUE(Page().Following());
    EXPECT_FALSE(Page().ButNow->isEnabled());
    // At the newest minute the right arrow has nowhere to go.
    QTest::keyClick(&graph, Qt::Key_Right);
    EXPECT_FALSE(Page().Reading());
    EXPECT_TRUE(Page().Following());
}

// On the newest span the right arrow at the last minute has nowhere to go:
// the cursor stays on that minute's start, and the time beside the values is
// ever the values' own minute.
TEST_F(TrendsPageTest, CursorStandsOnMinuteStarts)
{
    Check(Page(), "PLS");
    ASSERT_TRUE(Settle(Page()));
    TMonGraph& graph = *Page().GraphTrend;
    ASSERT_EQ(graph.GetCursorX(), 59);
    QTest::keyClick(&graph, Qt::Key_Right);
    EXPECT_EQ(graph.GetAbsCursorSecond(), 59 * 60);
    QTest::keyClick(&graph, Qt::Key_Left);
    EXPECT_EQ(graph.GetAbsCursorSecond(), 58 * 60);
    EXPECT_EQ(graph.GetCursorX(), 58);
    EXPECT_EQ(Text(Page().LabelCursor),
              "Курсор: " + FormatDateTime("dd.mm.yyyy hh:nn", graph.GetStartDateTime() + 58 * Minute));
}

// Another span keeps the cursor on its minute, or on the nearest end of the
// span; a cursor on the newest minute stays on the newest.
TEST_F(TrendsPageTest, CursorKeepsItsMinuteAcrossSpans)
{
    Check(Page(), "PLS");
    ASSERT_TRUE(Settle(Page()));
    TMonGraph& graph = *Page().GraphTrend;
    ASSERT_EQ(graph.GetCursorX(), 59);
    Page().ComboSpan->setCurrentIndex(2);
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(graph.GetCursorX(), 1439) << "24 h, the newest minute";

    Page().ComboSpan->setCurrentIndex(0);
    const TDateTime start = PageBack();
    QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(graph.XtoScreen(30.5), 100));
    ASSERT_EQ(graph.GetCursorX(), 30);
    Page().ComboSpan->setCurrentIndex(1);
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(graph.GetCursorX(), 450) << "8 h ending with the same hour";
    EXPECT_EQ(Text(Page().LabelCursor), "Курсор: " + FormatDateTime("dd.mm.yyyy hh:nn", start + 30 * Minute));
    QTest::mouseClick(&graph, Qt::LeftButton, {}, QPoint(graph.XtoScreen(10.5), 100));
    Page().ComboSpan->setCurrentIndex(0);
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(graph.GetCursorX(), 0) << "before the hour: its first minute";
}

// A signal unchecked while its read is held up by the server does not come
// back with that read.
TEST_F(TrendsPageTest, ReadOfAChangedChoiceIsDropped)
{
    const TDateTime start = PageBack();
    Row(start + 10 * Minute, "PLS", "1.9");
    Db.Admin().Execute("lock tables pu_data write");
    Check(Page(), "PLS");
    ASSERT_TRUE(Page().Reading());
    Check(Page(), "PLS", false);
    EXPECT_TRUE(RunEventsUntil([&] { return Text(Page().LabelStatus) == "Чтение данных…"; }));
    Db.Admin().Execute("unlock tables");
    ASSERT_TRUE(Settle(Page()));
    EXPECT_TRUE(Page().ChosenSignals().empty());
    EXPECT_EQ(Page().GraphTrend->GetGraphPoint(0, 10), 0);
    EXPECT_TRUE(Text(Page().LabelValues[0]).empty());
    EXPECT_EQ(Page().LabelStatus->text().left(16), "Отметьте сигналы");
}

TEST_F(TrendsPageTest, NinthSignalIsRefused)
{
    const auto& names = Parts.Signals.SignalNames;
    ASSERT_GT(names.size(), 8u);
    for (std::size_t i = 0; i < 9; ++i)
        Check(Page(), QString::fromStdString(names[i]));
    EXPECT_EQ(Page().ChosenSignals(), std::vector<std::string>(names.begin(), names.begin() + 8));
    EXPECT_EQ(Text(Page().LabelStatus), "Не более 8 сигналов: снимите отметку с другого.");
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(Page().GraphTrend->GetGraphCount(), 8);
}

TEST_F(TrendsPageTest, SignalWithoutAColumnIsNamed)
{
    const TDateTime start = PageBack();
    Db.Admin().Execute("alter table pu_data drop column T2");
    Row(start + 5 * Minute, "PLS", "1.8");
    Check(Page(), "T2");
    Check(Page(), "PLS");
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(Text(Page().LabelStatus), "В таблице pu_data нет столбца: T2");
    // The choice is in the list's order: PLS first.
    EXPECT_EQ(Page().GraphTrend->GetGraphPoint(0, 5), 1.8);
    EXPECT_EQ(Text(Page().LabelValues[1]), "T2: нет столбца");
}

// A read the server holds up runs beside the window: the page says so and
// the window goes on, until the rows come.
TEST_F(TrendsPageTest, SlowReadRunsBesideTheWindow)
{
    const TDateTime start = PageBack();
    Row(start + 10 * Minute, "PLS", "1.9");
    Db.Admin().Execute("lock tables pu_data write");
    Check(Page(), "PLS");
    EXPECT_TRUE(RunEventsUntil([&] { return Text(Page().LabelStatus) == "Чтение данных…"; }));
    EXPECT_TRUE(Page().Reading());
    Db.Admin().Execute("unlock tables");
    ASSERT_TRUE(Settle(Page()));
    EXPECT_EQ(Page().GraphTrend->GetGraphPoint(0, 10), 1.9);
    EXPECT_EQ(Text(Page().LabelStatus).substr(0, 10), FormatDateTime("dd.mm.yyyy", start));
}

TEST_F(TrendsPageTest, ReadsEveryMinuteWhileShown)
{
    Check(Page(), "PLS");
    Form().PageControl->setCurrentWidget(&Page());
    Form().show();
    ASSERT_TRUE(Settle(Page()));
    EXPECT_TRUE(Page().RefreshTimer.isActive());
    EXPECT_EQ(Page().RefreshTimer.interval(), TTrendsPage::RefreshMs);

    const TDateTime written = Page().SpanStart() + 40 * Minute;
    Row(written, "PLS", "2.25");
    Page().RefreshTimer.setInterval(50);
    EXPECT_TRUE(RunEventsUntil([&] { return Page().GraphTrend->GetGraphPoint(0, PointOf(Page(), written)) == 2.25; }));
    Form().PageControl->setCurrentWidget(Form().TabSheetControl);
    EXPECT_FALSE(Page().RefreshTimer.isActive());
}

TEST_F(TrendsPageTest, SignalPanelSlidesAwayFromThePointer)
{
    Form().PageControl->setCurrentWidget(&Page());
    Form().show();
    TFlyPanel& panel = *Page().PanelSignals;
    EXPECT_EQ(panel.width(), panel.GetShowWidth());
    QCursor::setPos(Form().mapToGlobal(QPoint(600, 300)));
    EXPECT_TRUE(RunEventsUntil([&] { return panel.GetHidden(); }, 10000));
    EXPECT_EQ(panel.width(), panel.GetHideWidth());
    QCursor::setPos(panel.mapToGlobal(QPoint(5, 100)));
    EXPECT_TRUE(RunEventsUntil([&] { return !panel.GetHidden() && panel.width() == panel.GetShowWidth(); }, 10000));
}

// A server that goes away: the page says so and keeps the curves it has;
// once the server is back, the next read finds it again.
TEST(TrendsPageServer, DatabaseGoneIsShownOnThePage)
{
    TGuiApplication app;
    TPrivateServer server;
    TSqlConnection admin;
    server.Configure(admin, "");
    admin.Connect();
    admin.Execute("create database vireya_trends");
    admin.Execute("create table vireya_trends.pu_data (RecMoment datetime not null primary key, PLS double)");
    TSqlConnection user;
    server.Configure(user, "vireya_trends");
    user.Connect();

    TTrendsPage page(user);
    page.SetSignalNames({"PLS", "T1"});
    page.PageBack();
    const TDateTime start = page.SpanStart();
    admin.Execute("insert into vireya_trends.pu_data values (" + SqlMinute(start + 7 * Minute) + ", 1.7)");
    Check(page, "PLS");
    ASSERT_TRUE(Settle(page));
    ASSERT_EQ(page.GraphTrend->GetGraphPoint(0, 7), 1.7);

    server.Stop();
    page.Refresh();
    ASSERT_TRUE(Settle(page));
    EXPECT_TRUE(page.LabelStatus->text().startsWith("Не удалось прочитать pu_data: ")) << Text(page.LabelStatus);
    EXPECT_EQ(page.LabelStatus->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(page.GraphTrend->GetGraphPoint(0, 7), 1.7);

    server.Start();
    page.Refresh();
    ASSERT_TRUE(Settle(page));
    EXPECT_EQ(Text(page.LabelStatus).substr(0, 10), FormatDateTime("dd.mm.yyyy", start));
    EXPECT_EQ(page.GraphTrend->GetGraphPoint(0, 7), 1.7);
}

}  // namespace
