#pragma once
#include <iosfwd>

// `vireya --check`: reads vireya.INI of the home folder as the service would
// and checks the whole chain from the configuration through the database,
// the serial lines and the devices to the LOG folder, printing one report
// (a JSON object with `json`). Changes nothing: no file, no table, no device
// register. Returns the exit status: 0 when nothing failed, else 1.
int RunServiceCheck(bool json, std::ostream& out);
