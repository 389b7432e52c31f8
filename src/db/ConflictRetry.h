#pragma once
#include "db/SqlConnection.h"

#include <cstdint>
#include <string>

// Error 1213: a deadlock, or on a Galera cluster a write that lost its
// certification to a write of the same rows made on another node. The server
// rolled the statement back; running it again is safe.
constexpr unsigned ConflictError = 1213;
constexpr int ConflictRetries = 3;

// Runs a statement like TSqlConnection::Execute, and again after a short
// pause (10, 20, 40 ms) while it fails with ConflictError, at most
// ConflictRetries times more. Throws the last ESqlError.
std::uint64_t ExecuteRetryingConflicts(TSqlConnection& connection, const std::string& sql);
