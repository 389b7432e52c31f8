#pragma once

// Notices to the service manager (systemd's notify protocol). Each is a
// no-op when the process was not started by a manager that listens.
namespace platform {

// The service is up: its configuration is loaded.
void NotifyReady();
// The service is alive; sent only when the manager runs a watchdog, and at
// most twice per watchdog period whoever calls it.
void NotifyWatchdog();
// The service has begun to stop.
void NotifyStopping();

}  // namespace platform
