/*
 * Reads what the SQLite spool holds without changing it. TDatabase and TStatement close the
 * connection and finalize the statement on every return path. EachRow prepares and steps one
 * query, handing each row to a callback and recording any SQLite error in the state. ProbeSpool
 * opens the file read-only and runs the per-kind count query first. The oldest-row query runs only
 * if the count query succeeded.
 */
#include "shell/SpoolProbe.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct TCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TDatabase = std::unique_ptr<sqlite3, TCloser>;
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalizer>;

// A file name as a URI path: the characters that end a path or start an
// escape in a URI are escaped.
std::string UriPath(const std::string& path)
{
    std::string uri;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            // '%' becomes "%25", '?' becomes "%3F" and '#' becomes "%23", so the file name is not
            // cut at a query or fragment.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

std::string Column(sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column);
    // A NULL column reads as an empty string.
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// Runs `sql`, handing each row to `row`; false (with the message) on an error.
template <class TRow>
bool EachRow(sqlite3* db, const char* sql, TSpoolState& state, TRow row)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        state.Error = sqlite3_errmsg(db);
        return false;
    }
    TStatement statement(raw);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        row(statement.get());
    // Stepping stops on DONE or on an error; any code other than DONE is an error.
    if (rc != SQLITE_DONE) {
        state.Error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace

TSpoolState ProbeSpool(const fs::path& file)
{
    TSpoolState state;
    std::error_code error;
    // For an absent file, everything but Exists keeps its default.
    state.Exists = fs::exists(file, error);
    if (!state.Exists)
        return state;
    const bool logInUse = fs::exists(file.string() + "-wal", error);
    // The file is opened as immutable only when no -wal file lies beside it.
    const std::string uri = "file:" + UriPath(file.string()) + (logInUse ? "?mode=ro" : "?mode=ro&immutable=1");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // The handle is owned even when opening failed, since sqlite3_open_v2 can hand one back that
    // must still be closed.
    TDatabase db(raw);
    if (rc != SQLITE_OK) {
        // The message is read before db closes the handle at return.
        state.Error = raw ? sqlite3_errmsg(raw) : "cannot be opened";
        return state;
    }
    if (!EachRow(db.get(), "select kind, count(*) from spool group by kind", state, [&](sqlite3_stmt* row) {
            state.ByKind[Column(row, 0)] = sqlite3_column_int64(row, 1);
            // Depth is the sum of the per-kind counts.
            state.Depth += sqlite3_column_int64(row, 1);
        }))
        return state;
    // If this query fails, its error is set, yet the counts already gathered are still returned.
    EachRow(db.get(), "select kind, rec_moment from spool order by id limit 1", state, [&](sqlite3_stmt* row) {
        state.OldestKind = Column(row, 0);
        state.OldestMoment = Column(row, 1);
    });
    return state;
}
