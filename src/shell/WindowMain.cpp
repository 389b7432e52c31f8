// The window module's entry. The module holds the window and the components
// its pages use; the service, the event log, the settings and the rest it
// takes from the program that loaded it, which exports its symbols: every
// part of the service exists once in the process.
#include "shell/WindowEntry.h"

#include "acquisition/ReceptionService.h"
#include "shell/MetricsStart.h"
#include "shell/QuitOnSignals.h"
#include "window/ErrorWindows.h"
#include "window/WindowShell.h"

#include <QApplication>

extern "C" int vireya_window_main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TQuitOnSignals quitOnSignals;
    TErrorWindows errors;
    TReceptionService service({.LogStarted = true, .AlertSink = &errors});
    TWindowShell shell(service, errors);
    const auto metrics = StartMetricsEndpoint(service);
    shell.Start();
    app.exec();
    shell.End();
    return 0;
}
