// The spool file alone: what it keeps across a reopening, the one row per
// minute, its bound, and a damaged file.
#include "EventRing.h"
#include "SpoolFault.h"
#include "TempFolder.h"
#include "WaitUntil.h"

#include "db/Spool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string MinuteOf(int minute)
{
    char text[32];
    std::snprintf(text, sizeof text, "2024-03-01 %02d:%02d:00", minute / 60, minute % 60);
    return text;
}

TKeptRow Minute(int minute, const std::string& value)
{
    const std::string sql = "REPLACE into pu_data (RecMoment , `PLS`) VALUES( '" + MinuteOf(minute) + "' , " + value + ")";
    return {MinuteRowKind, MinuteOf(minute), sql, sql};
}

TKeptRow Journal(const std::string& moment, const std::string& text)
{
    return {JournalRowKind, moment, "insert " + text, "insert where not exists " + text};
}

std::vector<std::string> Statements(TSpool& spool)
{
    std::vector<std::string> statements;
    for (const auto& row : spool.Oldest(1000))
        statements.push_back(row.Statement);
    return statements;
}

class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override { TakeEvents(); }

    // Rows of about 2 KB each, as a minute row of 90 signals is, so the file spans many pages.
    void FillWithLargeRows(int count)
    {
        TSpool spool(File);
        for (int m = 0; m < count; ++m)
            spool.Keep({Minute(m, std::string(2000, '7'))});
    }

    TTempFolder Folder{"vireya_spool"};
    const fs::path File = Folder.Path() / "spool.db";
};

TEST_F(SpoolTest, RowsKeptOutliveTheProcessOldestFirstInTheSharedLayout)
{
    {
        TSpool spool(File);
        spool.Open();
        EXPECT_FALSE(fs::exists(File)) << "no file before a row is kept";
        spool.Keep({Minute(1, "1.5")});
        spool.Keep({Journal("2024-03-01 00:01:07", "b"), Minute(2, "2.5")});
        EXPECT_EQ(spool.Depth(), 3);
        EXPECT_EQ(spool.TakeKeptCount(), 3);
        EXPECT_EQ(spool.TakeKeptCount(), 0);
    }
    TSpool reopened(File);
    reopened.Open();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"В буфере spool.db остались записи прошлого запуска: 3."});
    EXPECT_EQ(reopened.Depth(), 3);
    const auto rows = reopened.Oldest(10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Kind, "minute");
    EXPECT_EQ(rows[0].RecMoment, "2024-03-01 00:01:00");
    EXPECT_EQ(rows[1].Kind, "journal");
    EXPECT_EQ(rows[1].Statement, "insert where not exists b") << "the spool holds the replay";
    EXPECT_EQ(rows[2].RecMoment, "2024-03-01 00:02:00");
    EXPECT_LT(rows[0].Id, rows[1].Id);
    EXPECT_LT(rows[1].Id, rows[2].Id);

    // The layout other tools read: the columns, their types and NOT NULL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* info = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('spool')", -1, &info,
                                 nullptr),
              SQLITE_OK);
    std::vector<std::string> columns;
    while (sqlite3_step(info) == SQLITE_ROW)
        columns.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))) + " " +
                          reinterpret_cast<const char*>(sqlite3_column_text(info, 1)) + " " +
                          std::to_string(sqlite3_column_int(info, 2)) + std::to_string(sqlite3_column_int(info, 3)));
    sqlite3_finalize(info);
    sqlite3_close(db);
    EXPECT_EQ(columns, (std::vector<std::string>{"id INTEGER 01", "kind TEXT 10", "rec_moment TEXT 10",
                                                 "statement TEXT 10"}));
}

// The plant's rows and statements are the service account's alone.
TEST_F(SpoolTest, FileIsTheOwnersAloneUnderAnyUmask)
{
    const mode_t previous = ::umask(0);
    {
        TSpool spool(File);
        spool.Keep({Minute(5, "1")});
    }
    ::umask(previous);
    EXPECT_EQ(fs::status(File).permissions(), fs::perms(0600));
}

// pu_data holds one row a minute, the last one written: so does the spool,
// and counts it as one row kept; a row of that minute stored meanwhile makes
// the kept one needless.
TEST_F(SpoolTest, AMinuteKeepsOnlyItsLatestRowAndIsForgottenOnceStored)
{
    TSpool spool(File);
    spool.Keep({Minute(5, "1")});
    spool.Keep({Journal("2024-03-01 00:05:10", "a")});
    spool.Keep({Minute(5, "2"), Minute(6, "3")});
    spool.Keep({Journal("2024-03-01 00:05:10", "a")});
    EXPECT_EQ(spool.Depth(), 4);
    EXPECT_EQ(spool.TakeKeptCount(), 4);
    EXPECT_EQ(Statements(spool),
              (std::vector<std::string>{"insert where not exists a", Minute(5, "2").Replay, Minute(6, "3").Replay,
                                        "insert where not exists a"}));

    spool.ForgetMinute(MinuteOf(5));
    EXPECT_EQ(spool.Depth(), 3);
    EXPECT_EQ(Statements(spool), (std::vector<std::string>{"insert where not exists a", Minute(6, "3").Replay,
                                                            "insert where not exists a"}));
    spool.Remove({spool.Oldest(1).at(0).Id});
    EXPECT_EQ(spool.Depth(), 2);
    EXPECT_TRUE(TakeEvents().empty());
}

// Full, the spool makes room from its oldest minute rows, a share of its
// capacity at a time so that the log tells it now and then, not every minute.
TEST_F(SpoolTest, BeyondItsCapacityTheOldestMinuteRowsGoFirst)
{
    TSpool spool(File);
    spool.SetCapacity(200);
    spool.Keep({Journal("2024-03-01 00:00:01", "first")});
    for (int m = 0; m < 205; ++m)
        spool.Keep({Minute(m, std::to_string(m))});
    EXPECT_EQ(spool.Depth(), 200);
    const auto events = TakeEvents();
    EXPECT_EQ(events, std::vector<std::string>(3, "Буфер записей полон: удалено самых старых записей: 2."));
    const auto rows = spool.Oldest(2);
    EXPECT_EQ(rows.at(0).Statement, "insert where not exists first");
    EXPECT_EQ(rows.at(1).RecMoment, MinuteOf(6));

    // With no minute rows left to give, the oldest journal rows go.
    TSpool journalOnly(Folder.Path() / "journal.db");
    journalOnly.SetCapacity(2);
    for (const char* text : {"a", "b", "c"})
        journalOnly.Keep({Journal("2024-03-01 00:00:01", text)});
    EXPECT_EQ(Statements(journalOnly),
              (std::vector<std::string>{"insert where not exists b", "insert where not exists c"}));
}

struct TDamage {
    const char* Name;
    void (*Apply)(const fs::path& file);
};

void TruncateMidPage(const fs::path& file)
{
    fs::resize_file(file, fs::file_size(file) / 2 / 4096 * 4096 + 1000);
}

void OverwriteHeader(const fs::path& file)
{
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out << "this is no database, only text where its header was";
}

void ZeroAPageInTheMiddle(const fs::path& file)
{
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2 / 4096 * 4096));
    out << std::string(4096, '\0');
}

class DamagedSpoolTest : public SpoolTest, public ::testing::WithParamInterface<TDamage> {};

// Found at the start or by the first row kept: the file is moved aside with
// one line, and rows go into a new one.
TEST_P(DamagedSpoolTest, IsMovedAsideAndANewOneStarted)
{
    for (const bool openFirst : {true, false}) {
        SCOPED_TRACE(openFirst ? "opened at the start" : "found by a row kept");
        for (const auto& entry : fs::directory_iterator(Folder.Path()))
            fs::remove(entry.path());
        FillWithLargeRows(100);
        GetParam().Apply(File);
        const auto damagedSize = fs::file_size(File);
        TakeEvents();

        TSpool spool(File);
        if (openFirst) {
            spool.Open();
            EXPECT_FALSE(fs::exists(File));
            EXPECT_EQ(spool.Depth(), 0);
        }
        spool.Keep({Minute(1, "9")});
        const auto events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind("Файл буфера spool.db поврежден (", 0), 0u) << events[0];
        EXPECT_NE(events[0].find("), отложен как spool.db.damaged-"), std::string::npos) << events[0];
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(Folder.Path()))
            if (entry.path().filename().string().rfind("spool.db.damaged-", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::file_size(aside[0]), damagedSize);
        EXPECT_EQ(Statements(spool), std::vector<std::string>{Minute(1, "9").Replay});
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSpoolTest,
                         ::testing::Values(TDamage{"TruncatedMidPage", TruncateMidPage},
                                           TDamage{"HeaderOverwritten", OverwriteHeader},
                                           TDamage{"PageZeroed", ZeroAPageInTheMiddle}),
                         [](const auto& test) { return std::string(test.param.Name); });

class UnwritableSpoolTest : public SpoolTest, public ::testing::WithParamInterface<TSpoolFaultKind> {
protected:
    // A file an earlier run left with one minute row, then made unwritable.
    std::unique_ptr<TSpoolFault> LeaveOneRowAndBreak()
    {
        TSpool({File}).Keep({Minute(1, "1")});
        TakeEvents();
        return GetParam().Apply(File);
    }
    // The failure's one line, with SQLite's own words.
    std::string FailureLine() const
    {
        return std::string("*** Ошибка буфера записей spool.db: ") + GetParam().Text +
               "; записи ждут в памяти (не более 1440), пока файл не примет их ***";
    }
};

// Rows the file refuses wait in memory, are offered to the replay beside the
// file's own and are counted once; the failure is told once, not with every
// row. Once the file takes writes again they move there, told once, in the
// order they were kept.
TEST_P(UnwritableSpoolTest, RowsWaitInMemoryAndMoveToTheFileWhenItTakesThemAgain)
{
    auto fault = LeaveOneRowAndBreak();
    TSpool spool(File);
    spool.Open();
    spool.Keep({Minute(2, "2"), Journal("2024-03-01 00:02:10", "a")});
    spool.Keep({Minute(2, "3")});
    spool.Retry();
    EXPECT_EQ(TakeEvents("*** Ошибка буфера"), std::vector<std::string>{FailureLine()});
    EXPECT_EQ(spool.Held(), 2);
    EXPECT_EQ(spool.Depth(), GetParam().Readable ? 3 : 2);
    EXPECT_EQ(spool.TakeKeptCount(), 2);
    std::vector<std::string> offered{"insert where not exists a", Minute(2, "3").Replay};
    if (GetParam().Readable)
        offered.insert(offered.begin(), Minute(1, "1").Replay);
    EXPECT_EQ(Statements(spool), offered);

    fault.reset();
    ASSERT_TRUE(WaitUntil(
        [&] {
            spool.Retry();
            return spool.Held() == 0;
        },
        3 * TSpool::RetryPauseMs));
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Буфер записей spool.db снова принимает записи; перенесено из памяти: 2."});
    EXPECT_EQ(spool.Depth(), 3);
    TSpool reopened(File);
    EXPECT_EQ(Statements(reopened),
              (std::vector<std::string>{Minute(1, "1").Replay, "insert where not exists a", Minute(2, "3").Replay}));
}

// A file row replayed (or a minute stored anew) while the file cannot
// delete it is never offered again, and leaves the file once it can.
class ReadableUnwritableSpoolTest : public UnwritableSpoolTest {};

TEST_P(ReadableUnwritableSpoolTest, RowsReplayedAreNotOfferedAgainWhileTheFileCannotDeleteThem)
{
    TSpool({File}).Keep({Minute(2, "2"), Journal("2024-03-01 00:02:10", "a")});
    auto fault = LeaveOneRowAndBreak();
    TSpool spool(File);
    const auto first = spool.Oldest(1);
    ASSERT_EQ(first.at(0).RecMoment, MinuteOf(2));
    spool.Remove({first.at(0).Id});
    spool.ForgetMinute(MinuteOf(1));
    EXPECT_EQ(Statements(spool), std::vector<std::string>{"insert where not exists a"});
    EXPECT_EQ(spool.Depth(), 1);
    EXPECT_EQ(TakeEvents("*** Ошибка буфера"), std::vector<std::string>{FailureLine()});

    fault.reset();
    ASSERT_TRUE(WaitUntil(
        [&] {
            spool.Retry();
            return TSpool(File).Oldest(10).size() == 1;
        },
        3 * TSpool::RetryPauseMs));
    EXPECT_EQ(spool.Depth(), 1);
}

// Memory holds a bounded number of rows: beyond it the oldest minute rows
// go, a share at a time, told with their count, and are not counted as kept.
TEST_P(UnwritableSpoolTest, MemoryIsBoundedAndGivesUpTheOldestMinutesFirst)
{
    auto fault = LeaveOneRowAndBreak();
    TSpool spool(File);
    spool.SetMemoryCapacity(200);
    spool.Keep({Journal("2024-03-01 00:00:01", "first")});
    for (int m = 10; m < 215; ++m)
        spool.Keep({Minute(m, std::to_string(m))});
    EXPECT_EQ(spool.Held(), 200);
    EXPECT_EQ(spool.TakeKeptCount(), 200);
    EXPECT_EQ(TakeEvents("*** Буфер записей в памяти"),
              std::vector<std::string>(3, "*** Буфер записей в памяти полон: удалено самых старых записей: 2 ***"));
    const auto rows = spool.Oldest(spool.Held() + 1);
    EXPECT_EQ(rows.at(rows.size() - 200).Statement, "insert where not exists first");
    EXPECT_EQ(rows.at(rows.size() - 199).RecMoment, MinuteOf(16));
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSpoolTest, ::testing::ValuesIn(SpoolFaultKinds()), SpoolFaultName);
INSTANTIATE_TEST_SUITE_P(Faults, ReadableUnwritableSpoolTest, ::testing::ValuesIn(ReadableSpoolFaults()), SpoolFaultName);

}  // namespace
