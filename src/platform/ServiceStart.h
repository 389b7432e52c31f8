#pragma once
#include <string>

namespace platform {

// Asks the service manager to start the named system service (the database
// server): `systemctl start NAME`, or `service NAME start` where systemctl is
// absent. Detached, output discarded, result ignored; never waits.
void StartSystemService(const std::string& name);

}  // namespace platform
