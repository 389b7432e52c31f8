#include "window/WindowShell.h"

#include "acquisition/ServiceControl.h"
#include "config/Config.h"
#include "config/IniFile.h"
#include "platform/Beep.h"
#include "window/WindowStyle.h"

#include <QApplication>
#include <QThread>

namespace {

// The toolkit's beep belongs to the GUI thread; a worker's beep is posted there.
void WindowBeep()
{
    if (QThread::currentThread() == qApp->thread())
        QApplication::beep();
    else
        QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

}  // namespace

TWindowShell::TWindowShell(TServiceControl& service, TErrorWindows& errors)
    : Service(service), Errors(errors), FormMain(service)
{
    // Windows of their own belong to the main window.
    Errors.SetOwner(&FormMain);
    // The name the desktop, the tray and untitled dialogs show. As the
    // application's name rather than its display name: the latter would be
    // appended to every window's caption.
    QApplication::setApplicationName(windowstyle::AppTitle);
    // The window hides and minimises; only the exit command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    SetOperatorDialogs(&Dialogs);
    platform::SetBeepFunction(WindowBeep);
}

TWindowShell::~TWindowShell()
{
    Errors.SetOwner(nullptr);
    platform::SetBeepFunction(nullptr);
    SetOperatorDialogs(nullptr);
}

void TWindowShell::Start()
{
    const TIniFile ini(IniFilePath());
    FormMain.ShowAtStart(ini.ReadInteger("main", "AutoHide", 0) != 0);
    Service.StartUp();
}

void TWindowShell::End()
{
    Service.Exit(TExitReason::Signal);
}
