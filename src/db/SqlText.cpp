/*
 * Turns numbers, texts and names into SQL literal text, and reads the server's date-time text back
 * into a TDateTime.
 */
#include "db/SqlText.h"

#include "eventlog/Utils.h"

#include <cstdio>

std::string FloatToSqlStr(double x)
{
    return FloatToGeneral(x);
}

std::string SqlQuote(const std::string& s)
{
    // An empty text is stored as NULL, never as ''.
    if (s.empty())
        return "NULL";
    std::string out;
    out.reserve(s.size() + 8);
    out += '\'';
    for (char c : s) {
        // Quote, backslash and double quote get a backslash, so O'Neil becomes 'O\'Neil'.
        if (c == '\'' || c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

std::string SqlIdent(const std::string& name)
{
    std::string out;
    out.reserve(name.size() + 4);
    out += '`';
    for (char c : name) {
        // A backtick is doubled, so a`b becomes `a``b`.
        if (c == '`')
            out += '`';
        out += c;
    }
    out += '`';
    return out;
}

bool ParseSqlDateTime(const std::string& text, TDateTime& value)
{
    TDateTimeParts p;
    int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &p.Year, &p.Month, &p.Day, &p.Hour,
                        &p.Minute, &p.Second);
    // sscanf counts matched fields: a date alone gives 3, a full date-time 6; a time cut short,
    // such as hh:nn only, gives 5 and is refused.
    if (n != 3 && n != 6)
        return false;
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > 31)
        return false;
    value = EncodeDateTime(p);
    return true;
}
