/*
 * Decides whether a window can be shown: a non-xcb QT_QPA_PLATFORM is accepted unchecked,
 * otherwise DISPLAY must be set and libxcb, loaded only for this test, must connect to it.
 */
#include "platform/Display.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

namespace {

// The three calls of libxcb the look needs, taken from the library at run time.
bool DisplayOpens()
{
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using TConnect = void* (*)(const char*, int*);
    using TUse = int (*)(void*);
    using TDisconnect = void (*)(void*);
    const auto connect = reinterpret_cast<TConnect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<TUse>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<TDisconnect>(dlsym(xcb, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        // A null name makes xcb use DISPLAY; the connection object comes back even on failure, so
        // its error is asked and it is disconnected either way.
        void* connection = connect(nullptr, nullptr);
        ok = hasError(connection) == 0;
        disconnect(connection);
    }
    dlclose(xcb);
    return ok;
}

}  // namespace

bool DisplayAvailable(std::string& why)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // rfind at position 0 is a prefix test: "xcb" goes on to the X11 check.
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0)
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no display (DISPLAY is not set)";
        return false;
    }
    const bool ok = DisplayOpens();
    if (!ok)
        why = std::string("the display ") + display + " cannot be opened";
    return ok;
}

}  // namespace platform
