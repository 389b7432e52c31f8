#pragma once
#include <string>

class TIniFile;

// Key MetricsListen of section [Metrics]: the address ("127.0.0.1:9464",
// "0.0.0.0:9464") on which the service serves /metrics; empty, the default,
// when it serves none.
std::string ReadMetricsListen(const TIniFile& ini);
