/*
 * Builds the harness pieces: the GUI application made first, an answerer that polls for modal
 * message boxes and records them, and the window fixture, which builds the window shell over its
 * own service and removes it first on teardown.
 */
#include "WindowFixture.h"

#include "WaitUntil.h"

#include "GuiTestApp.h"
#include "TempFolder.h"
#include "window/WindowShell.h"

#include <QApplication>
#include <QPushButton>

TGuiApplication::TGuiApplication()
{
    GuiTestApp();
}

TBoxAnswer::TBoxAnswer(QMessageBox::StandardButton answer)
{
    // The timer fires only while an event loop runs, which includes the loop a modal box runs
    // while it is open.
    Poll.setInterval(20);
    QObject::connect(&Poll, &QTimer::timeout, [this, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        auto* defaultButton = box->defaultButton();
        Seen.push_back({box->windowTitle(), box->text(), box->icon(),
                        defaultButton ? box->standardButton(defaultButton) : QMessageBox::NoButton});
        // A box without that button (an error after a question) is acknowledged.
        QAbstractButton* button = box->button(answer);
        (button ? button : box->buttons().value(0))->click();
    });
    Poll.start();
}

// Events stay in the ring, where the tests read them.
TWindowFixture::TWindowFixture()
    : TServiceFixture({.LogStarted = true, .AlertSink = &Errors, .DrainByTimer = false})
    , Shell(std::make_unique<TWindowShell>(Service, Errors))
{
}

TWindowFixture::~TWindowFixture()
{
    // The shell is destroyed explicitly so the window is gone before ClearGuiQuit and before the
    // service bases.
    Shell.reset();
    ClearGuiQuit();
}

std::string TWindowFixture::LogText() const
{
    // The file name comes from today's date, so a test that runs past midnight reads the new day's
    // file.
    return ReadFileText(Home / "LOG" / (FormatDateTime("yyyy_mm_dd", Now()) + ".log"));
}

void TWindowFixture::LoadSettings()
{
    WaitUntil(
        [&] {
            // Each poll gives the service one timer tick and then delivers the Qt events that tick
            // queued, before SettingsLoaded is asked.
            Service.TimerUpdateTimer();
            QCoreApplication::processEvents();
            return Service.SettingsLoaded();
        },
        30000, 1);
}

TFormMain& TWindowFixture::Form()
{
    return Shell->Form();
}
