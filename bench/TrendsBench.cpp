// The trends page's 7-day read and drawing: from the choice of the span (the
// operator's click) to the picture of 8 curves of 10,080 minutes each, on a
// database of the private test server (needs the VIREYA_TEST_DB_* variables).
// The peer, measured in the same run, is the same SELECT alone on a plain
// connection.
#include "db/SqlText.h"
#include "TestDatabase.h"

#include "components/Mongraph.h"
#include "eventlog/Utils.h"
#include "window/TrendsPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

constexpr int Week = 10080;
constexpr int Curves = 8;
constexpr int SevenDays = 3;
const char* const Names[Curves] = {"PLS", "TNK23", "G2", "G23", "AR1", "G41", "T1", "T2"};

// A week of minute rows before the current minute, written in blocks.
void FillWeek(TSqlConnection& db)
{
    const TDateTime now = Now();
    for (int first = 1; first <= Week; first += 1000) {
        std::string sql = "insert ignore into pu_data (RecMoment, PLS, TNK23, G2, G23, AR1, G41, T1, T2) values ";
        for (int k = first; k < first + 1000 && k <= Week; ++k) {
            sql += k == first ? "(" : ", (";
            sql += SqlQuote(FormatDateTime("yyyy-mm-dd hh:nn:00", now - k / 1440.0));
            for (int c = 0; c < Curves; ++c)
                sql += ", " + FloatToSqlStr(40 + 10 * std::sin(k / (30.0 + 7 * c)));
            sql += ")";
        }
        db.Execute(sql);
    }
}

struct TWeekOnServer {
    TWeekOnServer()
    {
        FillWeek(Db.Admin());
        Db.Configure(User);
        User.Connect();
        Page.SetSignalNames(std::vector<std::string>(Names, Names + Curves));
        for (int i = 0; i < Page.ListSignals->count(); ++i)
            Page.ListSignals->item(i)->setCheckState(Qt::Checked);
        Settle();
    }
    void Settle()
    {
        while (Page.Reading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    TTestDatabase Db{true};
    TSqlConnection User;
    TTrendsPage Page{User};
};

using Clock = std::chrono::steady_clock;

void BM_TrendsSevenDaysClickToPicture(benchmark::State& state)
{
    TWeekOnServer week;
    week.Page.resize(690, 425);
    for (auto _ : state) {
        week.Page.ComboSpan->setCurrentIndex(0);
        week.Settle();
        const auto start = Clock::now();
        week.Page.ComboSpan->setCurrentIndex(SevenDays);
        week.Settle();
        benchmark::DoNotOptimize(week.Page.GraphTrend->grab());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (week.Page.GraphTrend->GetGraphSize() != Week || week.Page.GraphTrend->GetGraphPoint(7, Week - 2) == 0)
        state.SkipWithError("the week was not shown");
}
BENCHMARK(BM_TrendsSevenDaysClickToPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_PeerSevenDaysSelect(benchmark::State& state)
{
    TWeekOnServer week;
    const std::vector<std::string> columns(Names, Names + Curves);
    for (auto _ : state)
        benchmark::DoNotOptimize(week.User.Query(TrendStatement(columns, Now() - 7, Week)));
}
BENCHMARK(BM_PeerSevenDaysSelect)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
