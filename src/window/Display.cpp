/*
 * Decides, from environment variables and for X11 a trial XCB connection, whether a window can be
 * shown.
 */
#include "window/Display.h"

#include <xcb/xcb.h>

#include <cstdlib>

bool DisplayAvailable(std::string& why)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A value that does not start with xcb is taken as another platform; an empty or missing value
    // is checked as X11.
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0)
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no display (DISPLAY is not set)";
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!ok)
        why = std::string("the display ") + display + " cannot be opened";
    return ok;
}
