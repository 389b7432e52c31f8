/*
 * Tries the program's own folder, then lib/vireya beside its parent. The first place that holds
 * the file decides the result, so a copy that fails to load or lacks the entry ends the search
 * instead of falling through to the next place. The handle is never closed.
 */
#include "shell/WindowModule.h"

#include "platform/HomeDir.h"

#include <dlfcn.h>

#include <filesystem>

TWindowMain LoadWindowModule(std::string& why)
{
    namespace fs = std::filesystem;
    const fs::path folder = platform::ExecutablePath().parent_path();
    const fs::path places[] = {folder, folder.parent_path() / "lib" / "vireya"};
    for (const fs::path& place : places) {
        const fs::path file = place / WindowModuleName;
        if (!fs::exists(file))
            continue;
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            why = std::string("the window module cannot be loaded (") + dlerror() + ")";
            return nullptr;
        }
        if (const auto entry = reinterpret_cast<TWindowMain>(dlsym(module, WindowMainName)))
            return entry;
        why = "the window module " + file.string() + " has no " + WindowMainName;
        return nullptr;
    }
    why = std::string("the window module ") + WindowModuleName + " is not installed with the program";
    return nullptr;
}
