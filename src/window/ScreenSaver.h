#pragma once
#include <QString>

#include <cstdint>
#include <optional>

class QDBusConnection;

// Wakes the screen for an alert through the desktop's screen-saver service on
// the session bus (org.freedesktop.ScreenSaver): activity is simulated, then
// screen saving is inhibited until the program ends. Without a session bus
// or without the service it does nothing.
class TScreenSaver {
public:
    TScreenSaver();
    ~TScreenSaver();
    TScreenSaver(const TScreenSaver&) = delete;
    TScreenSaver& operator=(const TScreenSaver&) = delete;

    void Wake();

private:
    // The bus of the session the program runs in now, on a connection of
    // this object's own, made at the first alert.
    QDBusConnection Bus();
    bool ServicePresent();

    const QString ConnectionName;
    // Set at the first attempt, whether or not the bus answered.
    bool ConnectTried = false;
    std::optional<std::uint32_t> InhibitCookie;
};
