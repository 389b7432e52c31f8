#pragma once
#include "window/ErrorWindows.h"
#include "window/FormMain.h"
#include "window/WindowDialogs.h"

class TServiceControl;

// Everything the window mode adds to the service: message boxes for the
// operator dialogs, the toolkit's beep, the error windows as the alert sink,
// and the main window. Made after the application, the error windows and the
// service (which has them as its alert sink), undone before them.
class TWindowShell {
public:
    TWindowShell(TServiceControl& service, TErrorWindows& errors);
    ~TWindowShell();
    TWindowShell(const TWindowShell&) = delete;
    TWindowShell& operator=(const TWindowShell&) = delete;

    // Shows the window (unless AutoHide is set in the file) and starts the
    // service's start-up sequence.
    void Start();
    // After the event loop: the shutdown path, unless the exit command or the
    // session's end has run it already.
    void End();

    TFormMain& Form() { return FormMain; }
    TErrorWindows& ErrorWindows() { return Errors; }

private:
    TServiceControl& Service;
    TErrorWindows& Errors;
    TWindowDialogs Dialogs;
    TFormMain FormMain;
};
