#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

namespace platform {

enum class ThreadPriority { Normal, Highest, TimeCritical };

// Starts a detached thread with the given stack size (raised to the platform
// minimum, and multiplied in sanitizer builds whose frames are far larger).
// False when the thread could not be created.
bool StartThread(std::function<void()> body, std::size_t stackSize);

// Raises the calling thread's priority by a nice value where the process may;
// silently keeps the default otherwise. Never a real-time policy: a spinning
// real-time thread would freeze a two-core machine.
void RaiseThreadPriority(ThreadPriority priority);

// A thread body that must never run twice at once: runs `body` with
// `runFlag` set and clears it afterwards. 0 when the flag was already set
// (the body does not run) or a fault escaped the body, else 1.
int RunExclusive(std::atomic<bool>& runFlag, const std::function<void()>& body);

}  // namespace platform
