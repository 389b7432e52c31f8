#include "db/SqlConnection.h"

#include "db/ServerConnect.h"
#include "db/ServerInUse.h"
#include "db/SqlFailure.h"
#include "db/SqlText.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// The design-time parameters of the service's connection components.
const std::vector<std::string> defaultParams = {
    "DriverName=MySQL",   "HostName=127.0.0.1", "Database=vireya",   "User_Name=vireya_service",
    "Password=31415926",  "ServerCharSet=",     "BlobSize=-1",       "LocaleCode=0000",
    "Compressed=False",   "Encrypted=False",    "ConnectTimeout=60",
};

std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The server always writes a point; the process locale (a decimal comma on
// the plant's machines) must not change how its numbers are read.
double ParseSqlNumber(const std::string& text)
{
    double value = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+')
        ++begin;
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

struct ResultDeleter {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

bool IsIntegerType(enum_field_types t)
{
    return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG ||
           t == MYSQL_TYPE_INT24 || t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_YEAR ||
           t == MYSQL_TYPE_BIT;
}

bool IsRealType(enum_field_types t)
{
    return t == MYSQL_TYPE_FLOAT || t == MYSQL_TYPE_DOUBLE || t == MYSQL_TYPE_DECIMAL ||
           t == MYSQL_TYPE_NEWDECIMAL;
}

bool IsDateType(enum_field_types t)
{
    return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP ||
           t == MYSQL_TYPE_NEWDATE;
}

TSqlValue ToValue(const MYSQL_FIELD& field, const char* data, unsigned long length)
{
    if (data == nullptr)
        return std::monostate{};
    std::string text(data, length);
    if (IsIntegerType(field.type))
        return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
    if (IsRealType(field.type))
        return ParseSqlNumber(text);
    if (IsDateType(field.type)) {
        TDateTime dt = 0;
        if (ParseSqlDateTime(text, dt))
            return TSqlDateTime{dt};
        return std::monostate{};  // a zero date has no day to stand for
    }
    return text;
}

// A server that takes TLS connections only refuses a plain one as it refuses
// a wrong password: the refusal says which of the two may be the reason.
TServerSession ConnectFirstReadyExplained(const TServerList& servers, const TLogin& login)
{
    try {
        return ConnectFirstReady(servers, login);
    } catch (const ESqlError& e) {
        if (e.Code != ER_ACCESS_DENIED_ERROR || login.Tls.Mode != TTlsMode::Off || !servers.Socket.empty())
            throw;
        throw ESqlError(std::string(e.what()) + " (the link was not encrypted, Tls=off: a server that requires "
                                                "TLS refuses it the same way)", e.Code);
    }
}

}  // namespace

double SqlValueAsDouble(const TSqlValue& v)
{
    if (auto i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v))
        return *d;
    if (auto s = std::get_if<std::string>(&v))
        return ParseSqlNumber(*s);
    if (auto t = std::get_if<TSqlDateTime>(&v))
        return t->Value;
    return 0;
}

TSqlConnection::TSqlConnection()
    : ParamLines(defaultParams)
{
    static const bool libraryReady = mysql_library_init(0, nullptr, nullptr) == 0;
    (void)libraryReady;
}

TSqlConnection::~TSqlConnection()
{
    Disconnect();
}

std::vector<std::string> TSqlConnection::Params() const
{
    std::lock_guard lock(Lock);
    return ParamLines;
}

void TSqlConnection::SetParams(const std::vector<std::string>& params)
{
    std::lock_guard lock(Lock);
    ParamLines = params;
}

std::string TSqlConnection::Param(const std::string& name) const
{
    std::lock_guard lock(Lock);
    const std::string prefix = name + "=";
    for (const auto& line : ParamLines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return {};
}

void SetConnectionParam(TSqlConnection& connection, const std::string& name,
                        const std::string& value)
{
    std::lock_guard lock(connection.Lock);
    for (auto& line : connection.ParamLines) {
        if (line.find(name) != std::string::npos) {
            line = name + "=" + value;
            return;
        }
    }
    connection.ParamLines.push_back(name + "=" + value);
}

void TSqlConnection::Connect(std::function<bool()> goOn)
{
    const TServerList servers = ParseServerList(Param("HostName"));
    TLogin login{Param("User_Name"), Param("Password"), Param("Database")};
    if (const int timeout = std::atoi(Param("ConnectTimeout").c_str()); timeout > 0)
        login.ConnectTimeout = static_cast<unsigned>(timeout);
    if (ConnectLimit > 0)
        login.ConnectTimeout = std::min<unsigned>(login.ConnectTimeout, ConnectLimit);
    login.IoTimeout = IoSeconds;
    login.Tls = {ParseTlsMode(Param("TlsMode")), Param("TlsCaFile"), Param("TlsCertFile"), Param("TlsKeyFile")};
    login.GoOn = std::move(goOn);

    // The handshake runs without the lock, so a slow server never blocks the
    // GUI timers that only ask whether the connection is open.
    const TServerSession session = ConnectFirstReadyExplained(servers, login);
    // Said where it can matter: a choice among servers, or a link that
    // leaves this host or is meant to be encrypted.
    if (servers.Servers.size() > 1 || login.Tls.Mode != TTlsMode::Off || !OnThisHost(servers))
        NoteServerInUse(session.Server, session.Tls);
    std::lock_guard lock(Lock);
    SetHandle(session.Handle);
    Server = session.Server;
    LastUseMs = SteadyMs();
}

std::string TSqlConnection::ServerInUse() const
{
    std::lock_guard lock(Lock);
    return Server;
}

void TSqlConnection::Disconnect()
{
    std::lock_guard lock(Lock);
    SetHandle(nullptr);
}

// Under the lock: closes the handle held, if any, and keeps `handle`.
void TSqlConnection::SetHandle(MYSQL* handle)
{
    if (Handle)
        mysql_close(Handle);
    Handle = handle;
    Open = handle != nullptr;
}

bool TSqlConnection::Connected() const
{
    return Open;
}

void TSqlConnection::SetTimeouts(unsigned connectSeconds, unsigned ioSeconds)
{
    ConnectLimit = connectSeconds;
    IoSeconds = ioSeconds > 0 ? ioSeconds : DefaultIoTimeout;
}

void TSqlConnection::Fail(const std::string& what)
{
    if (!Handle)
        throw ESqlError(what + ": not connected", CR_SERVER_GONE_ERROR);
    const unsigned code = mysql_errno(Handle);
    ESqlError error(mysql_error(Handle), code);
    if (ClassifySqlFailure(code) == TSqlFailure::ConnectionLost)
        SetHandle(nullptr);
    throw error;
}

void TSqlConnection::RunQuery(const std::string& sql)
{
    if (!Handle)
        Fail("Query");
    if (mysql_real_query(Handle, sql.data(), sql.size()) != 0)
        Fail("Query");
    LastUseMs = SteadyMs();
}

void TSqlConnection::SetReopenWhenLost(bool reopen)
{
    ReopenWhenLost = reopen;
}

// One connection attempt per use while the server is away: the use then
// fails with the attempt's own error, and works again once the server is back.
void TSqlConnection::ReopenIfLost()
{
    if (!ReopenWhenLost)
        return;
    if (Connected() && SteadyMs() - LastUseMs.load() >= ValidateAfterIdleMs.load())
        DropIfDead();
    if (!Connected())
        Connect();
}

// A statement sent on a session the server closed may or may not have run;
// a ping may always be repeated.
void TSqlConnection::DropIfDead()
{
    std::lock_guard lock(Lock);
    if (!Handle)
        return;
    if (mysql_ping(Handle) == 0)
        LastUseMs = SteadyMs();
    else if (ClassifySqlFailure(mysql_errno(Handle)) == TSqlFailure::ConnectionLost)
        SetHandle(nullptr);
}

template <class TUse>
auto TSqlConnection::Reopening(bool mayRepeat, TUse&& use) -> decltype(use())
{
    ReopenIfLost();
    try {
        return use();
    } catch (const ESqlError& e) {
        // Lost before the statement reached the server (it was not run), or
        // lost under a query, which changes nothing: once more on a new session.
        if (!ReopenWhenLost || Connected() || !(mayRepeat || e.Code == CR_SERVER_GONE_ERROR))
            throw;
        Connect();
        return use();
    }
}

std::uint64_t TSqlConnection::Execute(const std::string& sql)
{
    return Reopening(false, [&] { return ExecuteOnce(sql); });
}

TSqlTable TSqlConnection::Query(const std::string& sql)
{
    return Reopening(true, [&] { return QueryOnce(sql); });
}

std::uint64_t TSqlConnection::ExecuteOnce(const std::string& sql)
{
    std::lock_guard lock(Lock);
    RunQuery(sql);
    // A statement that happens to return rows must not leave them pending.
    ResultPtr result(mysql_store_result(Handle));
    if (!result && mysql_field_count(Handle) != 0)
        Fail("Execute");
    const my_ulonglong rows = mysql_affected_rows(Handle);
    return rows == static_cast<my_ulonglong>(-1) ? 0 : rows;
}

int TSqlTable::ColumnIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (strcasecmp(Columns[i].c_str(), name.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

TSqlTable TSqlConnection::QueryOnce(const std::string& sql)
{
    std::lock_guard lock(Lock);
    RunQuery(sql);
    ResultPtr result(mysql_store_result(Handle));
    if (!result) {
        if (mysql_field_count(Handle) != 0)
            Fail("Select");
        throw ESqlError("Statement returned no result set: " + sql, 0);
    }
    TSqlTable table;
    const unsigned count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    for (unsigned i = 0; i < count; ++i)
        table.Columns.emplace_back(fields[i].name);
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        auto& values = table.Rows.emplace_back();
        values.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            values.push_back(ToValue(fields[i], row[i], lengths[i]));
    }
    return table;
}

std::vector<TSqlValue> TSqlConnection::SelectColumn(const std::string& sql,
                                                    const std::string& column)
{
    TSqlTable table = Query(sql);
    const int index = table.ColumnIndex(column);
    if (index < 0)
        throw ESqlError("Field '" + column + "' not found", 0);
    std::vector<TSqlValue> values;
    values.reserve(table.Rows.size());
    for (auto& row : table.Rows)
        values.push_back(std::move(row[static_cast<std::size_t>(index)]));
    return values;
}

TSqlValue TSqlConnection::SelectValue(const std::string& sql, const std::string& column)
{
    auto values = SelectColumn(sql, column);
    return values.empty() ? TSqlValue{} : std::move(values.front());
}
