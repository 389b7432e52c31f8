/*
 * Thin wrappers over the SQLite C API that turn any unexpected result code into an ESqliteError
 * carrying the extended code and SQLite's message, plus a prepared-statement class that binds
 * values, steps and reads columns. The statement is finalized in the destructor, and Run resets it
 * and its Put counter so the same statement can be run again with fresh values.
 */
#include "db/SqliteStatement.h"

void SqliteCheck(sqlite3* db, int rc, int expected)
{
    if (rc != expected)
        throw ESqliteError{db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

void SqliteExec(sqlite3* db, const char* sql)
{
    SqliteCheck(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

void SqliteRollback(sqlite3* db)
{
    // Autocommit off means a transaction is still open; the rollback's own result is ignored.
    if (db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteQuickCheck(sqlite3* db)
{
    TSqliteStatement check(db, "PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok")
        throw ESqliteError{SQLITE_CORRUPT, check.Text(0)};
}

bool SqliteDamaged(int code)
{
    // Masking with 0xff reduces an extended code to its primary code, so every variant of
    // SQLITE_CORRUPT or SQLITE_NOTADB counts, while a short read matches only exactly.
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB || code == SQLITE_IOERR_SHORT_READ;
}

TSqliteStatement::TSqliteStatement(sqlite3* db, const char* sql)
    : Db(db)
{
    SqliteCheck(db, sqlite3_prepare_v2(db, sql, -1, &S, nullptr));
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(S);
}

TSqliteStatement& TSqliteStatement::Bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
    SqliteCheck(Db, sqlite3_bind_text(S, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, std::int64_t value)
{
    SqliteCheck(Db, sqlite3_bind_int64(S, index, value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, double value)
{
    SqliteCheck(Db, sqlite3_bind_double(S, index, value));
    return *this;
}

bool TSqliteStatement::Step()
{
    const int rc = sqlite3_step(S);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        SqliteCheck(Db, rc);
    return rc == SQLITE_ROW;
}

std::int64_t TSqliteStatement::Run()
{
    Step();
    sqlite3_reset(S);
    Bound = 0;
    return sqlite3_changes(Db);
}

std::int64_t TSqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(S, column);
}

double TSqliteStatement::Real(int column) const
{
    return sqlite3_column_double(S, column);
}

std::string TSqliteStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(S, column));
    // The length comes from sqlite3_column_bytes, so embedded NULs are kept; a NULL column gives
    // an empty string.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(S, column))) : std::string();
}
