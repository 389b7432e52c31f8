#include "db/SqlFailure.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <gtest/gtest.h>

namespace {

// A row is kept when the session broke or the server cannot store for now;
// a statement the server refuses for what it says would fail again.
TEST(SqlFailure, ClassOfEachError)
{
    const struct {
        unsigned Code;
        TSqlFailure Class;
    } cases[] = {
        {CR_SERVER_GONE_ERROR, TSqlFailure::ConnectionLost},
        {CR_SERVER_LOST, TSqlFailure::ConnectionLost},  // also a read that timed out
        {CR_CONNECTION_ERROR, TSqlFailure::ConnectionLost},
        {CR_CONN_HOST_ERROR, TSqlFailure::ConnectionLost},
        {ER_CONNECTION_KILLED, TSqlFailure::ConnectionLost},
        {ER_SERVER_SHUTDOWN, TSqlFailure::ConnectionLost},
        {ER_NO_SUCH_TABLE, TSqlFailure::ServerBusy},
        {ER_LOCK_WAIT_TIMEOUT, TSqlFailure::ServerBusy},
        {ER_LOCK_DEADLOCK, TSqlFailure::ServerBusy},
        {ER_DISK_FULL, TSqlFailure::ServerBusy},
        {ER_OPTION_PREVENTS_STATEMENT, TSqlFailure::ServerBusy},
        {ER_PARSE_ERROR, TSqlFailure::Rejected},
        {ER_BAD_FIELD_ERROR, TSqlFailure::Rejected},
        {ER_DUP_ENTRY, TSqlFailure::Rejected},
        {ER_TRUNCATED_WRONG_VALUE_FOR_FIELD, TSqlFailure::Rejected},
        {0, TSqlFailure::Rejected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifySqlFailure(c.Code), c.Class) << c.Code;
    EXPECT_FALSE(RowWorthKeeping(TSqlFailure::Rejected));
    EXPECT_TRUE(RowWorthKeeping(TSqlFailure::ServerBusy));
    EXPECT_TRUE(RowWorthKeeping(TSqlFailure::ConnectionLost));
}

}  // namespace
