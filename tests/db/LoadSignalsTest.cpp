/*
 * Runs LoadSignals against a test database and watches what it reads and writes. Triggers note
 * every row inserted into `signal` and kalibr in a `written` table, TakeWritten drains it, and the
 * model, the name callback and the events are checked after each load. The cases cover deriving
 * the set from pu_data when `signal` is empty, the 100-slot limit, calibration order and bounds,
 * quoted names, averagers kept across loads, failing statements, and rows that appear between the
 * count and the read.
 */
#include "db/LoadSignals.h"

#include "DerivedExample.h"
#include "EventCapture.h"
#include "TestDatabase.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"
#include "signals/Calibration.h"
#include "signals/Flyaverage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The only event expected whenever a load is refused for having more signals than slots.
const char* const tooManySignals = "### Слишком много сигналов ###";

// A non-text value, such as NULL, reads as an empty string.
std::string Text(const TSqlValue& v)
{
    auto s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

class LoadSignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TakeEvents();
        Db.Configure(Connection);
        Connection.Connect();
        // Every row written to `signal` or kalibr is noted in order of arrival.
        Admin().Execute("create table written (id int auto_increment primary key, what varchar(80))");
        // concat_ws joins the columns with single spaces, so a row reads, for example, "JUMO A 1
        // 53 1 1 1 READ".
        Admin().Execute("create trigger signal_written after insert on `signal` for each row "
                        "insert into written (what) values (concat_ws(' ', NEW.BusName, NEW.SignalName, "
                        "NEW.DevNum, NEW.Addr, NEW.Kind, NEW.InverseBytes, NEW.InverseWords, NEW.Direction))");
        Admin().Execute("create trigger kalibr_written after insert on kalibr for each row "
                        "insert into written (what) values (concat_ws(' ', NEW.SignalName, NEW.AVal, NEW.FVal))");
    }

    TSqlConnection& Admin() { return Db.Admin(); }

    void AddSignalRow(const std::string& bus, const std::string& name, const std::string& direction = "READ")
    {
        // Each row gets DevNum 1, Addr 53, Kind 1, InverseBytes 1 and InverseWords 0; names pass
        // through SqlQuote, so quotes stay part of the text.
        Admin().Execute("insert into `signal` values (" + SqlQuote(bus) + ", " + SqlQuote(name) +
                        ", 1, 53, 1, 1, 0, " + SqlQuote(direction) + ")");
    }
    void AddPoint(const std::string& name, double a, double f)
    {
        Admin().Execute("insert into kalibr values (" + SqlQuote(name) + ", " + FloatToSqlStr(a) + ", " +
                        FloatToSqlStr(f) + ")");
    }
    // Rows noted by the triggers since the last call, in order of arrival.
    std::vector<std::string> TakeWritten()
    {
        std::vector<std::string> rows;
        for (const TSqlValue& v : Admin().SelectColumn("select what from written order by id", "what"))
            rows.push_back(Text(v));
        // The table is emptied after reading, so the next call returns only newer rows.
        Admin().Execute("delete from written");
        return rows;
    }
    void Load()
    {
        // Listed changes only when LoadSignals calls back, so tests clear it to see whether a load
        // named its set.
        LoadSignals(Connection, Model, [this](const std::vector<std::string>& names) { Listed = names; });
    }
    const TSignalSet& Signal(const std::string& name) const
    {
        // SignalIndex finds names in any letter case; at throws out_of_range if it gives an index
        // outside SignalSet.
        return Model.SignalSet.at(static_cast<std::size_t>(Model.SignalIndex(name)));
    }

    TTestDatabase Db;
    TSqlConnection Connection;
    TSignalModel Model;
    std::vector<std::string> Listed;
};

}  // namespace

TEST_F(LoadSignalsTest, EmptyTableIsDerivedFromPuDataAndWritten)
{
    // With pu_data replaced and `signal` empty, the set is derived from these columns; RecMoment
    // is not a signal.
    Admin().Execute("drop table pu_data");
    Admin().Execute("create table pu_data (RecMoment datetime, A double, B double, C double, D double, "
                    "_PLSZ double, RAB double, G_1T1 double, BKK1 double, X double)");
    Load();

    std::vector<std::string> names, signalRows, calibrRows;
    for (const TExpectedRecord& e : derivedExample) {
        names.push_back(e.Name);
        signalRows.push_back(std::string(e.Bus) + " " + e.Name + " " + std::to_string(e.DevNum) + " " +
                             std::to_string(e.Addr) + " " + std::to_string(e.Kind) + " " +
                             (e.Inverse ? "1 1 " : "0 0 ") + e.Direction);
        // No kalibr rows exist, so each derived signal gets the two points 0 0 and 100 100, which
        // map a value to itself, as the 37.5 check below shows.
        calibrRows.push_back(std::string(e.Name) + " 0 0");
        calibrRows.push_back(std::string(e.Name) + " 100 100");
    }
    // Every signal row is written before any calibration row, and ElementsAreArray holds the rows
    // to that order.
    std::vector<std::string> expected = signalRows;
    expected.insert(expected.end(), calibrRows.begin(), calibrRows.end());
    EXPECT_THAT(TakeWritten(), ElementsAreArray(expected));

    EXPECT_EQ(Model.SignalCount, 9);
    EXPECT_EQ(Model.SignalNames, names);
    EXPECT_EQ(Listed, names);
    EXPECT_EQ(Signal("X").Addr, 112);
    EXPECT_DOUBLE_EQ(Interpolate(37.5, &Signal("X").Calibr), 37.5);
    // An averager exists for each of the nine filled slots and for none beyond them.
    for (std::size_t i = 0; i < TSignalModel::MaxSignals; ++i)
        EXPECT_EQ(Model.Averagers[i] != nullptr, i < 9) << i;

    Load();  // the written rows are found again: nothing more is written
    EXPECT_THAT(TakeWritten(), IsEmpty());
    EXPECT_EQ(Model.SignalCount, 9);
    EXPECT_EQ(Model.SignalNames.front(), "RAB") << "ordered by bus, then name";
    EXPECT_EQ(Signal("RAB").Direction, "");
    // Each load names the derived signals that no bus thread reads.
    auto unread = [](const char* name) {
        return std::string("### Сигнал ") + name + ": источник V120 не опрашивается службой, значение в таблицах не измерено ###";
    };
    // The first load reports the V120 signals in column order, and the second in sorted order,
    // with BKK1 before G_1T1.
    EXPECT_THAT(TakeEvents(), ElementsAre(unread("G_1T1"), unread("BKK1"), unread("X"), unread("BKK1"),
                                          unread("G_1T1"), unread("X")));
}

TEST_F(LoadSignalsTest, HundredSignalsLoadAndTheHundredAndFirstIsRefused)
{
    // S100 to S199 all have three digits, so their text order is their numeric order and S199
    // lands at index 99.
    for (int i = 0; i < 100; ++i)
        AddSignalRow("JUMO", "S" + std::to_string(100 + i));
    TakeWritten();
    Load();
    ASSERT_EQ(Model.SignalCount, 100);
    // A warning is raised for more than 90 signals, but all 100 are still loaded.
    EXPECT_THAT(TakeEvents(), ElementsAre("### Сигналов 100, больше 90: циклы опроса ничего не сохраняют ###"));
    EXPECT_EQ(Model.SignalIndex("s199"), 99);
    EXPECT_EQ(Listed.size(), 100u);
    // Two default points for each of the 100 signals, as no kalibr rows were added.
    EXPECT_EQ(TakeWritten().size(), 200u);
    const TFlyAverage* lastAverager = Model.Averagers[99].get();
    ASSERT_NE(lastAverager, nullptr);

    // The 101st row makes the load refuse: the model, averager 99, the S150 points and Listed stay
    // as they were, and nothing is written.
    AddSignalRow("JUMO", "S200");
    TakeWritten();
    Listed.clear();
    Load();
    EXPECT_THAT(TakeEvents(), ElementsAre(tooManySignals));
    EXPECT_EQ(Model.SignalCount, 100);
    EXPECT_EQ(Model.SignalNames.back(), "S199");
    EXPECT_EQ(Signal("S150").Calibr.PointCount, 2);
    EXPECT_EQ(Model.Averagers[99].get(), lastAverager);
    EXPECT_THAT(Listed, IsEmpty());
    EXPECT_THAT(TakeWritten(), IsEmpty());
}

TEST_F(LoadSignalsTest, TooManyPuDataColumnsKeepTheSet)
{
    AddSignalRow("JUMO", "PLS");
    Load();
    // RecMoment plus 101 value columns, one more than the slots hold.
    std::string columns = "RecMoment datetime";
    for (int i = 0; i < 101; ++i)
        columns += ", C" + std::to_string(i) + " double";
    Admin().Execute("drop table pu_data");
    Admin().Execute("create table pu_data (" + columns + ")");
    // Emptying `signal` makes the next load derive from the oversized pu_data, which it refuses
    // without writing anything, so PLS stays.
    Admin().Execute("delete from `signal`");
    TakeWritten();
    Load();
    EXPECT_THAT(TakeEvents(), ElementsAre(tooManySignals));
    EXPECT_THAT(TakeWritten(), IsEmpty());
    EXPECT_EQ(Model.SignalNames, std::vector<std::string>{"PLS"});
}

TEST_F(LoadSignalsTest, CalibrationIsOrderedByAValAndKeptWithinItsSlots)
{
    AddSignalRow("JUMO", "PLS");
    AddSignalRow("JUMO", "WIDE");
    // Points inserted out of AVal order come back sorted, with their FVal values moved along with
    // them.
    for (auto [a, f] : {std::pair{20.0, 2.5}, {4.0, 1.0}, {12.0, 1.9}})
        AddPoint("PLS", a, f);
    for (int k = 599; k >= 0; --k)
        AddPoint("WIDE", k, k);
    TakeWritten();
    Load();
    const TCalibrTable& pls = Signal("PLS").Calibr;
    ASSERT_EQ(pls.PointCount, 3);
    EXPECT_TRUE(pls.Ascending);
    EXPECT_THAT(std::vector<double>(pls.AVal.begin(), pls.AVal.begin() + 3), ElementsAre(4, 12, 20));
    EXPECT_THAT(std::vector<double>(pls.FVal.begin(), pls.FVal.begin() + 3), ElementsAre(1.0, 1.9, 2.5));
    const TCalibrTable& wide = Signal("WIDE").Calibr;
    EXPECT_EQ(wide.PointCount, TCalibrTable::Capacity);
    EXPECT_EQ(wide.AVal.back(), 511);
    // The table is unusable despite its full slots, so even 100, inside its range, gives 0, and
    // the event names the count of 600.
    EXPECT_EQ(Interpolate(100, &wide), 0);
    EXPECT_THAT(TakeWritten(), IsEmpty());
    EXPECT_THAT(TakeEvents(), ElementsAre("### Калибровка WIDE: 600 точек (нужно от 1 до 511), таблица не "
                                          "используется, значение сигнала будет 0 ###"));
}

// A point without a value is no point: it is left out and named, and a
// table left with nothing gives 0, which is named too.
TEST_F(LoadSignalsTest, CalibrationRowsWithoutAValueAreLeftOutAndNamed)
{
    AddSignalRow("JUMO", "PLS");
    AddSignalRow("JUMO", "EMPTY");
    AddSignalRow("CALC", "RN", "");
    for (const char* row : {"('PLS', 4, 1)", "('PLS', NULL, 5)", "('PLS', 20, NULL)", "('PLS', 20, 2.5)",
                            "('EMPTY', NULL, NULL)", "('RN', NULL, 1)"})
        Admin().Execute(std::string("insert into kalibr values ") + row);
    Load();
    EXPECT_EQ(Signal("PLS").Calibr.PointCount, 2);
    // PLS keeps (4, 1) and (20, 2.5); 12 lies halfway between them, so 1 + 0.5 × 1.5 = 1.75.
    EXPECT_DOUBLE_EQ(Interpolate(12, &Signal("PLS").Calibr), 1.75);
    // EMPTY's only row has no value, so it ends with no points and is reported twice: first for
    // the dropped row, then for the empty table.
    EXPECT_EQ(Signal("EMPTY").Calibr.PointCount, 0);
    // RN is not translated: its table is nobody's concern.
    EXPECT_THAT(TakeEvents(),
                ElementsAre("### Калибровка EMPTY: 1 точек без значения не используются ###",
                            "### Калибровка EMPTY: 0 точек (нужно от 1 до 511), таблица не используется, значение "
                            "сигнала будет 0 ###",
                            "### Калибровка PLS: 2 точек без значения не используются ###"));
}

TEST_F(LoadSignalsTest, QuotedNamesLoadAndCalibrate)
{
    // Unquoted, the second name would count and read every row of kalibr.
    AddSignalRow("JUMO", "O'Brien");
    AddSignalRow("JUMO", "a' or 'a'='a");
    AddPoint("O'Brien", 0, 0);
    AddPoint("O'Brien", 10, 50);
    TakeWritten();
    Load();
    // a' sorts before O', so names are compared without regard to letter case.
    EXPECT_THAT(Listed, ElementsAre("a' or 'a'='a", "O'Brien"));
    EXPECT_DOUBLE_EQ(Interpolate(5, &Signal("o'brien").Calibr), 25);
    // This name has no kalibr rows of its own, so it gets the default points and 5 stays 5; those
    // points are the only rows written.
    EXPECT_DOUBLE_EQ(Interpolate(5, &Signal("a' or 'a'='a").Calibr), 5);
    EXPECT_THAT(TakeWritten(), ElementsAre("a' or 'a'='a 0 0", "a' or 'a'='a 100 100"));
}

TEST_F(LoadSignalsTest, AveragersSurviveAnotherLoad)
{
    AddSignalRow("JUMO", "PLS");
    Load();
    // SetSize and one Add give the averager state that a reload must not reset.
    TFlyAverage* first = Model.Averagers[0].get();
    first->SetSize(5);
    first->Add(3);
    AddSignalRow("ITM22", "G41");
    Load();
    // G41 now holds index 0, yet slot 0 keeps the same averager with its value, so averagers stay
    // with their slots across loads.
    EXPECT_EQ(Model.Averagers[0].get(), first);
    EXPECT_EQ(first->GetValCount(), 1);
    ASSERT_NE(Model.Averagers[1], nullptr);
    EXPECT_EQ(Model.SignalIndex("G41"), 0) << "ITM22 sorts before JUMO";
}

TEST_F(LoadSignalsTest, FailingStatementRaisesAndKeepsThePreviousSet)
{
    AddSignalRow("JUMO", "PLS");
    AddPoint("PLS", 4, 1);
    AddPoint("PLS", 20, 2.5);
    Load();
    AddSignalRow("JUMO", "T1");
    // Both failures, first with kalibr missing and then with `signal` missing too, throw
    // ESqlError. The set, its PLS points and Listed stay as the first load left them, and T1 is
    // never added.
    Admin().Execute("drop table kalibr");
    Listed.clear();
    EXPECT_THROW(Load(), ESqlError);
    Admin().Execute("drop table `signal`");
    EXPECT_THROW(Load(), ESqlError);
    EXPECT_EQ(Model.SignalCount, 1);
    EXPECT_EQ(Model.SignalNames, std::vector<std::string>{"PLS"});
    EXPECT_DOUBLE_EQ(Interpolate(12, &Signal("PLS").Calibr), 1.75);
    EXPECT_THAT(Listed, IsEmpty());
}

TEST_F(LoadSignalsTest, RowsBeyondTheCountAreNotStored)
{
    // A view that shows fewer rows to the count than to the row query, as a
    // table growing between the two statements would.
    Admin().Execute("rename table `signal` to signal_rows");
    Admin().Execute("alter table signal_rows add column id int auto_increment unique");
    Admin().Execute("create view `signal` as select BusName, SignalName, DevNum, Addr, Kind, InverseBytes, "
                    "InverseWords, Direction from signal_rows where id <= if((select info from "
                    "information_schema.processlist where id = connection_id()) like 'select count%', "
                    "(select count(*) from signal_rows) div 2, 1000)");
    // With four rows, the count sees 4 div 2 = 2 while the row query sees all 4, and only the
    // first two are stored.
    for (const char* name : {"A", "B", "C", "D"})
        Admin().Execute(std::string("insert into signal_rows (BusName, SignalName, Direction) values ('JUMO', '") +
                        name + "', 'READ')");
    Load();
    EXPECT_EQ(Model.SignalCount, 2);
    EXPECT_EQ(Model.SignalNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Model.Averagers[2], nullptr);

    // Past the 100 slots: refused as too many, the set stays.
    for (int i = 0; i < 150; ++i)
        Admin().Execute("insert into signal_rows (BusName, SignalName) values ('JUMO', 'N" + std::to_string(i) + "')");
    // The table now holds 154 rows: the count sees 77, under the limit, but the row query returns
    // 154, more than the 100 slots.
    Load();
    EXPECT_THAT(TakeEvents(), ElementsAre(tooManySignals));
    EXPECT_EQ(Model.SignalCount, 2);
}

// The schema's key refuses such names (they share one column); a database
// made before the key may still hold them.
TEST_F(LoadSignalsTest, NamesDifferingOnlyInLetterCaseAreReported)
{
    // Without the key, both rows can be stored.
    Admin().Execute("alter table `signal` drop primary key");
    AddSignalRow("JUMO", "PLS");
    AddSignalRow("TRM202", "pls");
    Load();
    EXPECT_EQ(Model.SignalCount, 2);
    // JUMO sorts before TRM202, so PLS takes index 0; both rows still load, and the repeated name
    // is reported.
    EXPECT_EQ(Model.SignalIndex("Pls"), 0);
    EXPECT_THAT(TakeEvents(), ElementsAre("### Повторяется имя сигнала pls (PLS) ###"));
}
