#pragma once
#include <cstdint>
#include <optional>

// Wakes the screen for an alert through the desktop's screen-saver service on
// the session bus (org.freedesktop.ScreenSaver): activity is simulated, then
// screen saving is inhibited until the program ends. Without a session bus
// or without the service it does nothing.
class TScreenSaver {
public:
    TScreenSaver() = default;
    ~TScreenSaver();
    TScreenSaver(const TScreenSaver&) = delete;
    TScreenSaver& operator=(const TScreenSaver&) = delete;

    void Wake();

private:
    std::optional<std::uint32_t> InhibitCookie;
};
