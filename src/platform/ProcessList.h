#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Executable paths of the running processes; nullopt when the process list
// cannot be read at all. A process whose executable is hidden from us is
// given by the first word of its command line.
std::optional<std::vector<std::string>> RunningExecutables();

// The process that holds a device locked against other opens.
struct TDeviceHolder {
    pid_t Pid = 0;
    std::string Executable;
};

// Who holds an exclusive lock (flock) on the device at `path`, as the
// kernel's lock list tells; none when nobody does. The service and the
// instrument links lock every port they open.
std::optional<TDeviceHolder> DeviceLocker(const std::string& path);

}  // namespace platform
