#pragma once

namespace platform {

// The system's simple beep. Headless it does nothing; the GUI installs the
// toolkit's beep at start.
void Beep();

using BeepFunction = void (*)();
void SetBeepFunction(BeepFunction fn);

}  // namespace platform
