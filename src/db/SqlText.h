#pragma once
#include "eventlog/DateTime.h"

#include <string>

// A number as an SQL literal: up to 15 significant digits, point as the
// decimal separator whatever the locale, exponent form for tiny or huge values.
std::string FloatToSqlStr(double x);

// A text as an SQL literal in MySQL's backslash convention; the empty text
// becomes NULL.
std::string SqlQuote(const std::string& s);

// A name (column, table) as an SQL identifier: in backticks, a backtick
// inside doubled, so a signal name can never become part of the statement.
std::string SqlIdent(const std::string& name);

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" as the server returns a DATETIME;
// false on any other text.
bool ParseSqlDateTime(const std::string& text, TDateTime& value);
