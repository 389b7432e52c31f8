#pragma once
#include <string>
#include <vector>

// The line work of the service's "real" scenario done by plain libmodbus
// calls, the peer of the service's CPU figure: one thread per line reads
// `Count` two-register values of slave 1 from `FirstRegister` on in every
// pass, with the service's pauses (40 ms after each request, 50 ms after each
// read) and its pass period of 980 ms.
struct TPollLine {
    std::string Port;
    int Speed = 0;
    int FirstRegister = 0;
    int Count = 0;
};

struct TPollResult {
    double CpuSeconds = 0;  // of the polling threads
    double WallSeconds = 0;
    long FailedReads = 0;
};

TPollResult RunPlainPollLoops(const std::vector<TPollLine>& lines, int seconds);
