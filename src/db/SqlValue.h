#pragma once
#include "eventlog/DateTime.h"

#include <cstdint>
#include <string>
#include <variant>

// A date-time read from the server, kept apart from plain doubles.
struct TSqlDateTime {
    TDateTime Value = 0;
    bool operator==(const TSqlDateTime&) const = default;
};

// One value of a result column: NULL, integer, double, text or date-time.
using TSqlValue = std::variant<std::monostate, std::int64_t, double, std::string, TSqlDateTime>;

inline bool IsNull(const TSqlValue& v) { return std::holds_alternative<std::monostate>(v); }

// The value as a number, as a field's AsFloat would read it: NULL is 0, a text
// is parsed (0 when it is not a number), a date-time gives its day count.
double SqlValueAsDouble(const TSqlValue& v);
