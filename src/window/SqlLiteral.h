#pragma once
#include "db/SqlValue.h"

#include <string>

// A value read from the server as a literal for a statement: NULL, a number
// through FloatToSqlStr, a text through SqlQuote (the empty text as '', not
// NULL, so that it matches what was read).
std::string SqlLiteral(const TSqlValue& value);

// "`column` <=> literal": matches NULL against NULL too.
std::string SqlMatch(const std::string& column, const TSqlValue& value);
