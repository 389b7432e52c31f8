#pragma once
#include <string>

namespace platform {

// Asks the service manager to start the named system service (the database
// server): `systemctl start NAME`, or `service NAME start` where systemctl is
// absent. Detached, output discarded, result ignored; never waits.
void StartSystemService(const std::string& name);

// This process is a systemd unit's service (the manager set the unit's
// invocation id and its notify socket); such a unit's sandbox cannot start
// other services, so the unit orders itself after them instead.
bool RunAsSystemUnit();

}  // namespace platform
