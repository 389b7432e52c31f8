#pragma once
#include "ChildProcess.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

// A D-Bus session bus of the test's own (dbus-daemon), made the session bus
// of this process through DBUS_SESSION_BUS_ADDRESS.
class TSessionBus {
public:
    TSessionBus();
    ~TSessionBus();
    const std::string& Address() const { return BusAddress; }

private:
    std::unique_ptr<TChildProcess> Daemon;
    std::string BusAddress;
};

// The desktop's screen-saver service as far as the window uses it, counting
// the calls it gets.
class TFakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> Activity{0};
    std::atomic<int> Inhibits{0};
    std::atomic<int> UnInhibits{0};

public Q_SLOTS:
    void SimulateUserActivity() { ++Activity; }
    uint Inhibit(const QString&, const QString&)
    {
        ++Inhibits;
        return 42;
    }
    void UnInhibit(uint cookie) { UnInhibits += cookie == 42 ? 1 : 0; }
};

// Serves the fake on the bus from a thread of its own, so that the window's
// blocking calls on the GUI thread get their replies.
class TFakeScreenSaverHost {
public:
    explicit TFakeScreenSaverHost(const std::string& busAddress);
    ~TFakeScreenSaverHost();
    TFakeScreenSaver Fake;

private:
    QThread Thread;
};
