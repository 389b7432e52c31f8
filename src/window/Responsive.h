#pragma once
#include <functional>

// Waits on the GUI thread until `done` holds or `timeoutMs` has passed, while
// the window repaints (clicks wait) and the service's timers (the SELECT requests a
// stopping control thread may wait on among them) keep running. True when
// `done` held.
bool WaitWithEvents(const std::function<bool()>& done, int timeoutMs);
