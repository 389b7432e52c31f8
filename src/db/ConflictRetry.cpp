/*
 * Runs a statement, retrying only conflict errors after a doubling pause; other errors and the
 * last conflict are rethrown.
 */
#include "db/ConflictRetry.h"

#include "platform/Clock.h"

std::uint64_t ExecuteRetryingConflicts(TSqlConnection& connection, const std::string& sql)
{
    for (int retry = 0;; ++retry) {
        try {
            return connection.Execute(sql);
        } catch (const ESqlError& e) {
            if (e.Code != ConflictError || retry == ConflictRetries)
                throw;
        }
        platform::Sleep(10u << retry);
    }
}
