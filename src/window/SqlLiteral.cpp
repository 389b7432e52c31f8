/*
 * Turns a value read from the server back into SQL text, so that a statement can find a row by the
 * very values it was read with, NULL included.
 */
#include "window/SqlLiteral.h"

#include "db/SqlText.h"
#include "eventlog/Utils.h"

std::string SqlLiteral(const TSqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return text->empty() ? "''" : SqlQuote(*text);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return std::to_string(*integer);
    if (IsNull(value))
        return "NULL";
    return FloatToSqlStr(SqlValueAsDouble(value));
}

std::string SqlMatch(const std::string& column, const TSqlValue& value)
{
    return "`" + column + "` <=> " + SqlLiteral(value);
}
