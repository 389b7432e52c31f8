#pragma once
#include "window/ErrorWindows.h"
#include "window/FormMain.h"
#include "window/WindowDialogs.h"

class TReceptionService;

// Everything the window mode adds to the service: message boxes for the
// operator dialogs, the toolkit's beep, the error windows as the alert sink,
// and the main window. Made after the application and the service, undone
// before them.
class TWindowShell {
public:
    explicit TWindowShell(TReceptionService& service);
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
    TReceptionService& Service;
    TWindowDialogs Dialogs;
    TFormMain FormMain;
    // Windows of their own belong to the main window.
    TErrorWindows Errors{&FormMain};
};
