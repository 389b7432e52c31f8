/*
 * Keeps the installed beep in an atomic pointer; Beep calls it when set and does nothing while it
 * is null.
 */
#include "platform/Beep.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<BeepFunction> beepFunction{nullptr};
}

void Beep()
{
    if (auto fn = beepFunction.load(std::memory_order_acquire))
        fn();
}

void SetBeepFunction(BeepFunction fn)
{
    beepFunction.store(fn, std::memory_order_release);
}

}  // namespace platform
