#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class ThreadPriority { Normal, Highest, TimeCritical };

// Starts a detached thread running `body`, with the given stack size (raised
// to the platform minimum, and multiplied in sanitizer builds whose frames are
// far larger). The thread counts as running from this call on: `runFlag` is
// set here, before the thread exists, and cleared when `body` returns, or
// here again when the thread cannot be created. False, with nothing started,
// when `runFlag` is already set (a thread of that kind still runs) or the
// thread could not be created.
bool StartFlaggedThread(std::atomic<bool>& runFlag, std::function<void()> body,
                        std::size_t stackSize);

// Raises the calling thread's priority by a nice value where the process may;
// silently keeps the default otherwise. Never a real-time policy: a spinning
// real-time thread would freeze a two-core machine.
void RaiseThreadPriority(ThreadPriority priority);

// Runs a thread body inside a barrier that catches every exception: nothing
// when it returned normally, else the text of the exception that escaped it,
// for the caller to report; no exception may end a thread unseen.
std::optional<std::string> RunGuarded(const std::function<void()>& body);

}  // namespace platform
