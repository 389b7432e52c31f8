// The spool's cost beside the plain path: minute rows of 90 signals kept one
// commit each (as each cycle of an outage keeps its row) and replayed by the
// work timer's ticks run back to back, each against the same rows stored by
// plain REPLACE statements, one per call as the work timer runs them, in the
// same run. Needs the VIREYA_TEST_DB_* variables of the private test server.
//
//   bench_spool [rows]        (default 2000)
//
// The cycle period while a 60-day spool is replayed by the running service
// is measured by `bench_service --scenario spool`.
#include "TempFolder.h"
#include "TestDatabase.h"

#include "db/RecordStatements.h"
#include "db/Spool.h"
#include "db/SqlWork.h"
#include "eventlog/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int benchSignals = 90;

std::vector<TSignalSet> Signals()
{
    std::vector<TSignalSet> signals;
    for (int i = 0; i < benchSignals; ++i) {
        TSignalSet s;
        s.SignalName = "SIGNAL_" + std::to_string(i);
        signals.push_back(s);
    }
    return signals;
}

// `count` minute rows from `first` on, every value different.
std::vector<TKeptRow> MinuteRows(int count, TDateTime first)
{
    const auto signals = Signals();
    std::vector<TKeptRow> rows;
    TSignalValues values;
    for (int m = 0; m < count; ++m) {
        const TDateTime moment = first + (m + 0.5 / 60) / 1440;
        for (int i = 0; i < benchSignals; ++i)
            values.Set(i, m * 1.1 + i / 7.0);
        const std::string sql = BuildPeriodReplace(signals, benchSignals, values, moment);
        rows.push_back({MinuteRowKind, MinuteMoment(moment), sql, sql});
    }
    return rows;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double PlainRate(TSqlConnection& connection, const std::vector<TKeptRow>& rows)
{
    const auto start = Clock::now();
    for (const auto& row : rows)
        connection.Execute(row.Statement);
    return static_cast<double>(rows.size()) / Seconds(start);
}

double KeepRate(TSpool& spool, const std::vector<TKeptRow>& rows)
{
    const auto start = Clock::now();
    for (const auto& row : rows)
        spool.Keep({row});
    return static_cast<double>(rows.size()) / Seconds(start);
}

struct TReplay {
    double Rate = 0;
    double LongestTickMs = 0;
    int Ticks = 0;
};

TReplay ReplayRate(TSqlConnection& connection, TSpool& spool)
{
    TSqlWork work(connection, &spool);
    const auto rows = static_cast<double>(spool.Depth());
    TReplay r;
    const auto start = Clock::now();
    while (spool.Depth() > 0) {
        const auto tick = Clock::now();
        work.TimerMySQL_workTimer(false, false, 240);
        r.LongestTickMs = std::max(r.LongestTickMs, Seconds(tick) * 1000);
        ++r.Ticks;
    }
    r.Rate = rows / Seconds(start);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    TTestDatabase db;
    for (const auto& s : Signals())
        db.Admin().Execute("ALTER TABLE pu_data ADD " + s.SignalName + " DOUBLE");
    TSqlConnection connection;
    db.Configure(connection);
    connection.Connect();
    TTempFolder home("vireya_spool_bench");
    TSpool spool(home.Path() / "spool.db");
    const auto rows = MinuteRows(count, EncodeDateTime({2024, 1, 1}));

    const double plain = PlainRate(connection, rows);
    db.Admin().Execute("delete from pu_data");
    const double kept = KeepRate(spool, rows);
    const TReplay replay = ReplayRate(connection, spool);
    const double stored = SqlValueAsDouble(db.Admin().SelectValue("select count(*) Rez from pu_data", "Rez"));

    std::printf("%d minute rows of %d signals (%zu bytes each)\n", count, benchSignals, rows[0].Statement.size());
    std::printf("%-28s %10s %8s\n", "path", "rows/s", "ratio");
    std::printf("%-28s %10.1f %8.2f\n", "plain REPLACE", plain, 1.0);
    std::printf("%-28s %10.1f %8.2f\n", "kept, a commit per row", kept, kept / plain);
    std::printf("%-28s %10.1f %8.2f\n", "replayed, ticks back to back", replay.Rate, replay.Rate / plain);
    std::printf("replay: %d ticks, longest %.1f ms (budget %u ms); %.0f rows stored\n", replay.Ticks,
                replay.LongestTickMs, TSqlWork::ReplayBudgetMs, stored);
    std::printf("a 60-day spool (86400 rows) at one tick per 100 ms: %.1f minutes\n",
                86400.0 / std::min(replay.Rate, 10.0 * count / replay.Ticks) / 60);
    return stored == count ? 0 : 1;
}
