#pragma once
#include "db/ServerConnect.h"
#include "db/SqlValue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct st_mysql;

// A whole result set; column names as the server gives them.
struct TSqlTable {
    std::vector<std::string> Columns;
    std::vector<std::vector<TSqlValue>> Rows;
    // Index of a column, letter case ignored; -1 when absent.
    int ColumnIndex(const std::string& name) const;
};

// A failed connect or statement: the server's message and error number.
class ESqlError : public std::runtime_error {
public:
    ESqlError(const std::string& message, unsigned code)
        : std::runtime_error(message), Code(code) {}
    unsigned Code;
};

// One MySQL connection. The parameters are name=value lines as the connection
// components keep them; HostName is a server key (ServerList.h): a socket
// path, or servers "host[:port]" separated by commas, the first one that
// answers and is ready for work taken at every connection. Database names the
// database; TlsMode ("off", "on", "verify"), TlsCaFile, TlsCertFile and
// TlsKeyFile protect the link (TlsLink.h).
// Every call takes the connection's own lock, because the control thread
// connects and disconnects while GUI timers run statements on it.
class TSqlConnection {
public:
    TSqlConnection();
    ~TSqlConnection();
    TSqlConnection(const TSqlConnection&) = delete;
    TSqlConnection& operator=(const TSqlConnection&) = delete;

    std::vector<std::string> Params() const;
    void SetParams(const std::vector<std::string>& params);
    std::string Param(const std::string& name) const;

    // Throws ESqlError when no server can be reached or ready, or the login
    // is refused. `goOn` is asked before each server (TLogin::GoOn).
    void Connect(std::function<bool()> goOn = {});
    void Disconnect();
    // False once the server has been lost (or its cluster node is no longer
    // ready for work), even before Disconnect. Never waits for a statement
    // running on another thread.
    bool Connected() const;

    // Time-outs in seconds that replace the parameters' connect time-out and
    // the usual 30 s for reads and writes, from the next Connect on; 0 keeps
    // the usual value. A statement that runs into one counts as a lost
    // connection.
    void SetTimeouts(unsigned connectSeconds, unsigned ioSeconds);
    unsigned ConnectTimeoutLimit() const { return ConnectLimit; }
    unsigned IoTimeout() const { return IoSeconds; }

    // Runs a statement that returns no rows; the rows it matched (an UPDATE
    // counts a row whose values did not change). Throws ESqlError.
    std::uint64_t Execute(const std::string& sql);
    // Runs a query and returns all its rows. Throws ESqlError.
    TSqlTable Query(const std::string& sql);
    // Runs a query and returns `column` (letter case ignored) of its first row;
    // NULL when there is no row. Throws ESqlError, also for a missing column.
    TSqlValue SelectValue(const std::string& sql, const std::string& column);
    // Every value of `column` over all rows, for listings such as SHOW FIELDS.
    std::vector<TSqlValue> SelectColumn(const std::string& sql, const std::string& column);

    // A connection that is found lost is opened again at its next use (one
    // attempt per use), and a query, or a statement that never reached the
    // server, is run once more on the new session. Off by default: the work
    // connection's loss is the control thread's to see and handle.
    void SetReopenWhenLost(bool reopen);
    // With reopening on, a session unused this long is pinged before its next
    // use, so that a server restarted meanwhile costs no failed statement.
    void SetValidateAfterIdle(std::chrono::milliseconds idle) { ValidateAfterIdleMs = idle.count(); }

    // The server of the latest session made, as ServerName names it; empty
    // before the first. Any thread.
    std::string ServerInUse() const;

private:
    friend void SetConnectionParam(TSqlConnection& connection, const std::string& name,
                                   const std::string& value);
    void RunQuery(const std::string& sql);
    std::uint64_t ExecuteOnce(const std::string& sql);
    TSqlTable QueryOnce(const std::string& sql);
    void ReopenIfLost();
    void DropIfDead();
    template <class TUse>
    auto Reopening(bool mayRepeat, TUse&& use) -> decltype(use());
    [[noreturn]] void Fail(const std::string& what);
    void SetHandle(st_mysql* handle);

    mutable std::mutex Lock;
    std::vector<std::string> ParamLines;
    st_mysql* Handle = nullptr;
    std::string Server;
    std::atomic<bool> Open{false};
    std::atomic<bool> ReopenWhenLost{false};
    std::atomic<std::int64_t> ValidateAfterIdleMs{1000};
    // Steady clock milliseconds of the last statement that reached the server.
    std::atomic<std::int64_t> LastUseMs{0};
    std::atomic<unsigned> ConnectLimit{0};
    std::atomic<unsigned> IoSeconds{DefaultIoTimeout};
};

// Replaces the first parameter line that contains `name` (exact letter case)
// by name=value, or appends that line.
void SetConnectionParam(TSqlConnection& connection, const std::string& name,
                        const std::string& value);
