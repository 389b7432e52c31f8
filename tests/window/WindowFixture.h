#pragma once
#include "ServiceFixture.h"
#include "window/ErrorWindows.h"

#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <vector>

class TWindowShell;
class TFormMain;

// The test program's QApplication, on the offscreen platform, made before
// anything else needs one.
struct TGuiApplication {
    TGuiApplication();
};

// What a message box showed.
struct TBoxSeen {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// While it lives, answers every modal message box with `answer` (a box
// without it with its only button) and records what each showed, as an
// operator at the screen would.
class TBoxAnswer {
public:
    explicit TBoxAnswer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    std::vector<TBoxSeen> Seen;

private:
    QTimer Poll;
};

// The error windows, made before the service that has them as its alert sink.
struct TErrorWindowsHolder {
    TErrorWindows Errors;
};

// The window over a service of its own (home folder, no database), with the
// message boxes of the window mode, made as the program makes them.
class TWindowFixture : public TGuiApplication, public TErrorWindowsHolder, public TServiceFixture {
public:
    TWindowFixture();
    ~TWindowFixture();
    // Runs the start-up sequence up to its seventh tick: the file read, the
    // (dead) server tried, the settings page filled.
    void LoadSettings();
    TFormMain& Form();
    // The day's log file, where the shutdown paths drain the events.
    std::string LogText() const;

    std::unique_ptr<TWindowShell> Shell;
};
