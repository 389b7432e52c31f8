#pragma once

// The one entry of the window module (libvireya-window.so): runs the program
// with its window, the service under it, until the exit command or a stop
// signal, and returns the process's exit status. The program loads the module
// only when it opens the window (WindowModule.h).
extern "C" int vireya_window_main(int argc, char** argv);

using TWindowMain = int (*)(int argc, char** argv);

inline constexpr const char* WindowMainName = "vireya_window_main";
inline constexpr const char* WindowModuleName = "libvireya-window.so";
