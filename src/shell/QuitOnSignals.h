#pragma once
#include <QSocketNotifier>

#include <memory>

// Ends the Qt event loop on SIGINT, SIGTERM or SIGHUP. The handler only
// writes the signal number into a pipe; the loop reads it and quits, so no
// unsafe work runs inside the handler. A signal that comes before the loop
// runs ends the loop as soon as it starts.
class TQuitOnSignals {
public:
    TQuitOnSignals();
    ~TQuitOnSignals();
    TQuitOnSignals(const TQuitOnSignals&) = delete;
    TQuitOnSignals& operator=(const TQuitOnSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> Notifier;
};
