#pragma once
#include <string>

namespace platform {

// Whether the window can be shown: a platform other than X11 is taken as
// given (QT_QPA_PLATFORM, such as offscreen); for X11 the display is opened
// once to see. False with the reason in `why`. The X client library is
// loaded for that look alone and unloaded again, so a program that then runs
// without a window keeps none of it mapped.
bool DisplayAvailable(std::string& why);

}  // namespace platform
