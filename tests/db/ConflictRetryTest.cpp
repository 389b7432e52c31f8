// A statement the server rolled back with error 1213 (a deadlock, or on a
// Galera cluster a lost certification) runs again, at most three times more;
// any other failure is final. A trigger plays the rival writer: it fails the
// session's first attempts with the error asked for.
#include "EventRing.h"
#include "TestDatabase.h"

#include "db/ConflictRetry.h"
#include "db/SqlWork.h"

#include <gtest/gtest.h>

namespace {

class ConflictRetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Db.Admin().Execute("CREATE TABLE r (n INT)");
        // The trigger counts the session's inserts in @attempts, which starts from NULL on the
        // fixture's new connection. It fails every attempt up to @failures with the errno held in
        // @error.
        Db.Admin().Execute(
            "CREATE TRIGGER r_rival BEFORE INSERT ON r FOR EACH ROW BEGIN "
            "SET @attempts = IFNULL(@attempts, 0) + 1; "
            "IF @attempts <= @failures THEN "
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = @error, MESSAGE_TEXT = 'rival'; "
            "END IF; END");
        Db.Configure(Runner);
        Runner.Connect();
        // Clears the events raised while connecting, so the checks below see only the test's own.
        TakeEvents();
    }
    void FailFirst(int failures, unsigned error)
    {
        // Session variables belong to one connection, so they must be set on Runner, the
        // connection the trigger's inserts run on.
        Runner.Execute("SET @failures = " + std::to_string(failures) + ", @error = " + std::to_string(error));
    }
    double Number(const std::string& sql) { return SqlValueAsDouble(Runner.SelectValue(sql, "Rez")); }

    TTestDatabase Db;
    TSqlConnection Runner;
};

struct TRetryCase {
    const char* Name;
    int Failures;
    unsigned Error;
    unsigned Thrown;  // 0: the statement was stored
    // Expected value of @attempts after the call, counting the first try.
    int Attempts;
};

// Lets gtest name a failing case by its Name instead of its bytes.
void PrintTo(const TRetryCase& c, std::ostream* out)
{
    *out << c.Name;
}

class ConflictRetryCases : public ConflictRetryTest, public ::testing::WithParamInterface<TRetryCase> {};

TEST_P(ConflictRetryCases, RunAgainOnlyAfterAConflictAndAtMostThreeTimes)
{
    const TRetryCase& c = GetParam();
    FailFirst(c.Failures, c.Error);
    unsigned thrown = 0;
    try {
        ExecuteRetryingConflicts(Runner, "INSERT INTO r VALUES (7)");
    } catch (const ESqlError& e) {
        thrown = e.Code;
    }
    EXPECT_EQ(thrown, c.Thrown);
    EXPECT_EQ(Number("SELECT @attempts Rez"), c.Attempts);
    EXPECT_EQ(Number("SELECT count(*) Rez FROM r"), c.Thrown == 0 ? 1 : 0);
}

// ThreeConflicts fails three tries and stores on the fourth. Endless gives up after the fourth try
// and throws the conflict. OtherError raises 1644 on the first try and is not run again.
INSTANTIATE_TEST_SUITE_P(Cases, ConflictRetryCases,
                         ::testing::Values(TRetryCase{"NoConflict", 0, ConflictError, 0, 1},
                                           TRetryCase{"ThreeConflicts", 3, ConflictError, 0, 4},
                                           TRetryCase{"Endless", 100, ConflictError, ConflictError, 4},
                                           TRetryCase{"OtherError", 1, 1644, 1644, 1}),
                         [](const auto& c) { return std::string(c.param.Name); });

// The count spans both statements: the first fails twice and stores on its third try, and the
// second, as the fourth insert, passes at once; the reruns raise no event.
TEST_F(ConflictRetryTest, TheWorkQueueStoresAStatementThatLostAConflict)
{
    FailFirst(2, ConflictError);
    TSqlWork work(Runner);
    work.QueueSQL("INSERT INTO r VALUES (7)");
    work.QueueSQL("INSERT INTO r VALUES (8)");
    work.TimerMySQL_workTimer(false, false, 240);
    EXPECT_EQ(work.QueueCount(), 0u);
    EXPECT_EQ(Number("SELECT count(*) Rez FROM r"), 2);
    EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
