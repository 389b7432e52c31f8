#pragma once
#include <string>

// Whether the window can be shown: a platform other than X11 is taken as
// given (QT_QPA_PLATFORM, such as offscreen); for X11 the display is opened
// once to see. False with the reason in `why`.
bool DisplayAvailable(std::string& why);
