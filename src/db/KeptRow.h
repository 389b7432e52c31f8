#pragma once
#include <cstdint>
#include <string>

// A row that must reach the database even across an outage: a minute row of
// pu_data or a journal row of control_log.
struct TKeptRow {
    // "minute" or "journal", as the spool file names them.
    std::string Kind;
    // The row's own moment, "yyyy-mm-dd hh:nn:ss".
    std::string RecMoment;
    // The statement sent while the server answers.
    std::string Statement;
    // The statement that stores the same row later without doubling it,
    // whether or not the first one reached the server.
    std::string Replay;
};

inline const char* const MinuteRowKind = "minute";
inline const char* const JournalRowKind = "journal";

// One row waiting in the spool, with its place in the order kept: the
// statement is the row's replay.
struct TSpooledRow {
    std::int64_t Id = 0;
    std::string Kind;
    std::string RecMoment;
    std::string Statement;
};
