#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>

// The SQLite calls the home folder's files (the spool, the layout copy) are
// made of; their errors become ESqliteError, which each file turns into its
// own report at its edge.

// A failed SQLite call: its extended result code and SQLite's text.
struct ESqliteError {
    int Code;
    std::string Message;
};

// Throws ESqliteError unless `rc` is `expected`; `db` may be null (a failed open).
void SqliteCheck(sqlite3* db, int rc, int expected = SQLITE_OK);
// Runs statements without rows.
void SqliteExec(sqlite3* db, const char* sql);
// Ends a transaction left open by a failure, keeping nothing of it.
void SqliteRollback(sqlite3* db);
// Throws ESqliteError (SQLITE_CORRUPT) unless PRAGMA quick_check says "ok".
void SqliteQuickCheck(sqlite3* db);
// A damaged file, as opposed to a full disk or a busy lock.
bool SqliteDamaged(int code);

// One prepared statement. Values are bound by index (from 1), or with Put in
// the order of the parameters.
class TSqliteStatement {
public:
    TSqliteStatement(sqlite3* db, const char* sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    TSqliteStatement& Bind(int index, const std::string& text);
    TSqliteStatement& Bind(int index, std::int64_t value);
    TSqliteStatement& Bind(int index, double value);
    template <class TValue>
    TSqliteStatement& Put(const TValue& value)
    {
        return Bind(++Bound, value);
    }
    // True while a row is there.
    bool Step();
    // Runs a statement without rows and makes it ready again, Put starting
    // over; the rows it changed.
    std::int64_t Run();
    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;

private:
    sqlite3* Db;
    sqlite3_stmt* S = nullptr;
    int Bound = 0;
};
