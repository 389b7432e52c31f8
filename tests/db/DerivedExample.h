#pragma once

// The records derived from the pu_data columns RecMoment, A, B, C, D, _PLSZ,
// RAB, G_1T1, BKK1, X, in index order.
struct TExpectedRecord {
    const char* Bus;
    const char* Name;
    int DevNum, Addr, Kind;
    bool Inverse;
    const char* Direction;
};

inline constexpr TExpectedRecord derivedExample[] = {
    {"JUMO", "A", 1, 53, 1, true, "READ"},     {"JUMO", "B", 1, 71, 1, true, "READ"},
    {"JUMO", "C", 2, 53, 1, true, "READ"},     {"JUMO", "D", 2, 71, 1, true, "READ"},
    {"JUMO", "_PLSZ", 1, 8, 1, true, "WRITE"}, {"CALC", "RAB", 0, 0, 1, true, ""},
    {"V120", "G_1T1", 1, 52, 2, false, "READ"}, {"V120", "BKK1", 1, 10, 3, false, "READ"},
    {"V120", "X", 1, 112, 0, false, "READ"},
};
