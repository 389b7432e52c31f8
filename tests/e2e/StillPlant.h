#pragma once
#include <map>
#include <string>

// The demo plant held still: every register a constant, so that what lands in
// the tables can be checked exactly through the demo's calibration tables.
inline const char* const StillLine1 = R"(
1 53 float32 16     # PLS: 16 mA, 2.2 on the upper segment of its table
1 55 float32 30     # TNK23: halved
1 35 int16   400    # AR1: a tenth
1 61 float32 1.8    # _PLSZ, written by the service
3 53 float32 40     # G2
3 55 float32 55     # G23
2 10 float32 400    # G41: a quarter
2 12 int16   5000   # G_1T1: a tenth
)";
inline const char* const StillLine2 = R"(
1 4 float32 45      # T1
1 6 float32 30      # T2
)";

inline const std::map<std::string, double> StillState = {
    {"PLS", 2.2}, {"TNK23", 15}, {"AR1", 40},  {"G2", 40}, {"G23", 55},
    {"G41", 100}, {"G_1T1", 500}, {"T1", 45}, {"T2", 30}};
