/*
 * Starts a system service from a detached grandchild that runs systemctl, or service as a
 * fallback, with its standard streams on /dev/null. RunAsSystemUnit checks two environment
 * variables to tell whether this process is itself a systemd unit.
 */
#include "platform/ServiceStart.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void RunStartCommand(const std::string& name)
{
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    // execlp returns only when it fails, so service runs only where systemctl cannot be executed,
    // and 127 ends a grandchild that could run neither.
    execlp("systemctl", "systemctl", "start", "--no-block", "--", name.c_str(), static_cast<char*>(nullptr));
    execlp("service", "service", name.c_str(), "start", static_cast<char*>(nullptr));
    _exit(127);
}

}  // namespace

void StartSystemService(const std::string& name)
{
    // A double fork leaves no child for us to reap and no zombie behind.
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        // A new session takes the grandchild out of the caller's terminal session.
        setsid();
        if (fork() == 0)
            RunStartCommand(name);
        _exit(0);
    }
    // Only the intermediate child is waited for, and it exits at once, so this returns without
    // waiting for the command.
    waitpid(child, nullptr, 0);
}

bool RunAsSystemUnit()
{
    return std::getenv("INVOCATION_ID") != nullptr && std::getenv("NOTIFY_SOCKET") != nullptr;
}

}  // namespace platform
