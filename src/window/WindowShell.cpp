#include "window/WindowShell.h"

#include "acquisition/ReceptionService.h"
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

TWindowShell::TWindowShell(TReceptionService& service)
    : Service(service), FormMain(service)
{
    // The name the desktop, the tray and untitled dialogs show. As the
    // application's name rather than its display name: the latter would be
    // appended to every window's caption.
    QApplication::setApplicationName(windowstyle::AppTitle);
    // The window hides and minimises; only the exit command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    SetOperatorDialogs(&Dialogs);
    platform::SetBeepFunction(WindowBeep);
    Service.AlertSink = &Errors;
    Service.ConnectWithoutBlocking = true;
}

TWindowShell::~TWindowShell()
{
    Service.AlertSink = nullptr;
    platform::SetBeepFunction(nullptr);
    SetOperatorDialogs(nullptr);
}

void TWindowShell::Start()
{
    const TIniFile ini(Service.IniFileName);
    FormMain.ShowAtStart(ini.ReadInteger("main", "AutoHide", 0) != 0);
    Service.StartUp();
}

void TWindowShell::End()
{
    if (!Service.CloseFlag)
        Service.Shutdown("...Завершение работы перед выгрузкой Windows...",
                         "--> Завершение работы перед выгрузкой Windows <---");
}
