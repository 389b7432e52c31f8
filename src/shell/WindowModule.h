#pragma once
#include "shell/WindowEntry.h"

#include <string>

// Loads the window module from the program's folder (the build tree, and the
// copies tests make) or from lib/vireya beside that folder (as installed:
// /usr/local/bin/vireya and /usr/local/lib/vireya/). Its entry, or null with
// the reason in `why`. The module stays loaded for the life of the process.
TWindowMain LoadWindowModule(std::string& why);
