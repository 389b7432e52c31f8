// The error windows as the alert sink of the event drain and the operator boxes
// from worker threads.
#include "WindowFixture.h"

#include "FakeScreenSaver.h"

#include "window/ErrorWindows.h"
#include "window/ScreenSaver.h"
#include "window/WindowDialogs.h"
#include "window/WindowShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

const TDateTime EventTime = EncodeDateTime({2013, 12, 10, 14, 3, 7});

// Each test gets a fresh window shell and service from the fixture, so no window state carries
// over between tests.
class ErrorWindowTest : public ::testing::Test, public TWindowFixture {
protected:
    TErrorWindows& Windows() { return Shell->ErrorWindows(); }
    // The single window reused by events that open a shared window; the own-window test shows that
    // kind 0x101 bypasses it.
    TShowErrorForm& Shared() { return Windows().Shared(); }
    static QColor Background(const QWidget& w) { return w.palette().color(QPalette::Window); }
    // Events go through the service's drain, as the program's own would.
    void Drain(const std::string& text, std::int32_t kind)
    {
        // AddEvent only queues the event; calling the timer handler directly drains the queue at
        // once, so the windows have changed before the next assertion.
        AddEvent(TEventLevel::Warning, text, kind);
        Service.TimerGetLogTimer();
    }
    // Only error forms with a parent are counted; the shared window has none, so it never appears
    // here, and a visible shared window with an empty list proves no own window was made.
    static std::vector<TShowErrorForm*> OwnWindows()
    {
        std::vector<TShowErrorForm*> forms;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TShowErrorForm*>(w); form && form->parent())
                forms.push_back(form);
        return forms;
    }
};

TEST_F(ErrorWindowTest, SharedWindowShowsTheLatestEventInItsColour)
{
    Drain("Первое", 0x81);
    ASSERT_TRUE(Shared().isVisible());
    // Kind 0x81 is expected to paint the background red; 0x01 below gives navy, and the second
    // event repaints the same window.
    EXPECT_EQ(Background(Shared()), QColor(255, 0, 0));
    Drain("Второе", 0x01);
    EXPECT_EQ(Shared().Label3->text(), "Второе");
    EXPECT_EQ(Background(Shared()), QColor(0, 0, 128));
    EXPECT_EQ(Shared().windowTitle(), "Внимание");
    EXPECT_EQ(Shared().size(), QSize(426, 164));
    EXPECT_TRUE(Shared().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(OwnWindows().empty());
}

TEST_F(ErrorWindowTest, KindsWithoutBitZeroOpenNothing)
{
    // Neither 0 nor 0x100 has bit zero set, so neither the shared window nor an own window may
    // appear.
    Drain("Служба", 0);
    Drain("Только бит 8", 0x100);
    EXPECT_FALSE(Shared().isVisible());
    EXPECT_TRUE(OwnWindows().empty());
}

TEST_F(ErrorWindowTest, ClosingOnlyHidesAndTheNextEventShowsItAgain)
{
    Drain("Первое", 0x01);
    // close() returning false means the close was refused and the window only hidden, so the next
    // event can show the same object again.
    EXPECT_FALSE(Shared().close());
    EXPECT_FALSE(Shared().isVisible());
    Drain("Второе", 0x01);
    EXPECT_TRUE(Shared().isVisible());
    QTest::keyClick(&Shared(), Qt::Key_Return);
    EXPECT_FALSE(Shared().isVisible()) << "Enter presses \"Закрыть\"";
}

TEST_F(ErrorWindowTest, OwnWindowNearItsPlaceIsFreedOnceClosed)
{
    // 0x101 sets bit zero and bit 8: an own window opens and the shared one stays hidden.
    Drain("Отдельное", 0x101);
    EXPECT_FALSE(Shared().isVisible());
    auto forms = OwnWindows();
    ASSERT_EQ(forms.size(), 1u);
    QPointer<TShowErrorForm> own = forms[0];
    EXPECT_EQ(own->Label3->text(), "Отдельное");
    // Tolerances of 125 and 75 px: x must lie in 195..445 and y in 125..275.
    EXPECT_NEAR(own->x(), 320, 25 * 5);
    EXPECT_NEAR(own->y(), 200, 15 * 5);
    own->ButHide->click();
    // The QPointer goes null only when the form is deleted; the wait lets that deletion happen on
    // a later event-loop pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return own.isNull(); }, 5000));
}

TEST(ErrorWindowTime, MonthNamesOfTheLocale)
{
    TGuiApplication app;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(TShowErrorForm::EventTimeText(EventTime), "10 дек 2013 в 14:03:07");
    // The default locale is reset so later tests do not inherit Russian month names; the "в"
    // separator is fixed text and stays in both locales.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TShowErrorForm::EventTimeText(EventTime), "10 Dec 2013 в 14:03:07");
}

TEST(ScreenSaver, NoSessionBusMeansNothingToWake)
{
    // A socket path that cannot exist makes the connection fail at once, so neither Wake may wait
    // for a reply; the 5 s bound catches a wait.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vireya-test-bus");
    TGuiApplication app;
    TScreenSaver screenSaver;
    QElapsedTimer clock;
    clock.start();
    screenSaver.Wake();
    screenSaver.Wake();
    EXPECT_LT(clock.elapsed(), 5000) << "no bus: no call, so no wait for a reply";
}

// On a session bus of the test's own, with a screen-saver service played by
// the test: activity is simulated at every alert, screen saving inhibited
// once and released when the program ends.
TEST(ScreenSaver, WakesThroughTheDesktopService)
{
    // The bus comes first because it sets DBUS_SESSION_BUS_ADDRESS, which the application and the
    // screen saver read when they connect.
    TSessionBus bus;
    TGuiApplication app;
    TFakeScreenSaverHost host(bus.Address());
    {
        TScreenSaver screenSaver;
        screenSaver.Wake();
        screenSaver.Wake();
        // Two wakes: activity is simulated twice but screen saving is inhibited only once, and
        // nothing is released yet.
        EXPECT_EQ(host.Fake.Activity.load(), 2);
        EXPECT_EQ(host.Fake.Inhibits.load(), 1);
        EXPECT_EQ(host.Fake.UnInhibits.load(), 0);
    }
    EXPECT_EQ(host.Fake.UnInhibits.load(), 1);
}

// A worker never waits for the operator: its box is posted, a question
// answers "No" at once, and the GUI thread shows the box later.
TEST_F(ErrorWindowTest, BoxesFromAWorkerArePostedWithoutBlocking)
{
    TWindowDialogs dialogs;
    // Starts true, so false can only come from Question answering "No".
    bool answer = true;
    std::thread worker([&] {
        dialogs.Error("Ошибка", "Из рабочего потока");
        answer = dialogs.Question("Вопрос", "Из рабочего потока?");
    });
    // Joining before any event loop runs proves neither call waited for the GUI thread.
    worker.join();
    EXPECT_FALSE(answer);
    int shown = 0;
    // qWaitFor runs the event loop, which is where the posted boxes get shown; the count is reset
    // on each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() &&
                                                           box->text().startsWith("Из рабочего потока"))
                ++shown;
        return shown == 2;
    }, 5000));
    // Every visible box is dismissed so none stays open into the next test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            box->buttons().value(0)->click();
}

}  // namespace
