#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// What the spool of unsent rows (spool.db in the home folder: table spool
// with id, kind 'minute' or 'journal', rec_moment and statement) holds.
struct TSpoolState {
    bool Exists = false;
    // Empty when the file could be read.
    std::string Error;
    std::int64_t Depth = 0;
    std::map<std::string, std::int64_t> ByKind;
    // The first row to be sent: the lowest id.
    std::string OldestKind;
    std::string OldestMoment;
};

// Reads the spool without changing it: the file is opened read-only, and a
// database whose write-ahead log is not in use (no service has it open) is
// read as immutable, so that no -wal or -shm file is left behind.
TSpoolState ProbeSpool(const std::filesystem::path& file);
