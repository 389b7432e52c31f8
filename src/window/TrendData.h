#pragma once
#include "eventlog/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

class TSqlConnection;

// What the trends page asks for: the minute averages of the signals `Names`
// from table pu_data, `Minutes` minutes from `Start` (a whole minute).
struct TTrendRequest {
    std::vector<std::string> Names;
    TDateTime Start = 0;
    int Minutes = 0;
};

// The answer, per name in the request's order: one value per minute and
// whether that minute has one (no row, NULL or a value that is not a number:
// none). `Missing` names the signals pu_data has no column for; `Error` holds
// the server's message when the read failed.
struct TTrendData {
    TTrendRequest Request;
    std::vector<std::vector<double>> Values;
    std::vector<std::vector<std::uint8_t>> Present;
    std::vector<std::string> Missing;
    std::string Error;
};

// The answer before anything is read: every minute without a value.
TTrendData EmptyTrend(const TTrendRequest& request);

// Reads a request on the calling thread, connecting first when the
// connection was lost; never throws.
TTrendData ReadTrend(TSqlConnection& connection, const TTrendRequest& request);

// The SELECT of the rows of `columns` in [start, start + minutes).
std::string TrendStatement(const std::vector<std::string>& columns, TDateTime start, int minutes);
