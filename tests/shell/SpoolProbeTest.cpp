/*
 * Checks ProbeSpool on SQLite spool files: whether the file exists, an error text when it is no
 * spool, the row count, the count per kind, and the kind and moment of the oldest row.
 * TSpoolWriter stands in for the service's connection, creating the table in WAL mode and
 * inserting rows. The tests also check that probing leaves no extra files and that rows still only
 * in the write-ahead log are counted.
 */
#include "shell/SpoolProbe.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

namespace fs = std::filesystem;

namespace {

// WAL mode keeps new rows in spool.db-wal until a checkpoint, which the open-spool test relies on.
const char* const spoolTable =
    "pragma journal_mode=wal; create table spool(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
    "rec_moment TEXT NOT NULL, statement TEXT NOT NULL);";

// A connection as the service holds one: open for as long as it lives.
class TSpoolWriter {
public:
    explicit TSpoolWriter(const fs::path& file) { sqlite3_open(file.c_str(), &Db); }
    ~TSpoolWriter() { sqlite3_close(Db); }
    void Run(const std::string& sql)
    {
        char* error = nullptr;
        // ASSERT inside a void method returns only from Run, so a failed statement does not stop
        // the test's later steps.
        ASSERT_EQ(sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    void Add(const std::string& kind, const std::string& moment)
    {
        Run("insert into spool(kind, rec_moment, statement) values ('" + kind + "', '" + moment + "', 'x')");
    }

private:
    sqlite3* Db = nullptr;
};

std::set<std::string> Files(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class SpoolProbe : public ::testing::Test {
protected:
    // The folder name holds a space, '?', '#' and '%', so the probe is run on a path with such
    // characters.
    TTempFolder Dir{"vireya spool ?#%"};
    fs::path File = Dir.Path() / "spool.db";
};

TEST_F(SpoolProbe, NoFileIsNoSpool)
{
    const TSpoolState state = ProbeSpool(File);
    EXPECT_FALSE(state.Exists);
    EXPECT_TRUE(Files(Dir.Path()).empty());
}

TEST_F(SpoolProbe, ClosedSpoolIsReadWithoutLeavingFiles)
{
    {
        TSpoolWriter writer(File);
        writer.Run(spoolTable);
        writer.Add("journal", "2024-03-01 12:00:05");
        writer.Add("minute", "2024-03-01 12:01:00");
        writer.Add("minute", "2024-03-01 12:02:00");
        // Deleting row 1 leaves two minute rows, so journal drops out of ByKind and the oldest row
        // becomes the 12:01 one.
        writer.Run("delete from spool where id = 1");
    }
    // Closing the last connection at the end of the block checkpoints and removes the -wal and
    // -shm files, so only spool.db is left before the probe.
    ASSERT_EQ(Files(Dir.Path()), std::set<std::string>{"spool.db"});
    const TSpoolState state = ProbeSpool(File);
    EXPECT_TRUE(state.Exists);
    EXPECT_EQ(state.Error, "");
    EXPECT_EQ(state.Depth, 2);
    EXPECT_EQ(state.ByKind, (std::map<std::string, std::int64_t>{{"minute", 2}}));
    EXPECT_EQ(state.OldestKind, "minute");
    EXPECT_EQ(state.OldestMoment, "2024-03-01 12:01:00");
    EXPECT_EQ(Files(Dir.Path()), std::set<std::string>{"spool.db"});
}

// Rows the service has written are in its write-ahead log until a
// checkpoint; they count as well.
TEST_F(SpoolProbe, OpenSpoolShowsWhatItsLogHolds)
{
    TSpoolWriter writer(File);
    writer.Run(spoolTable);
    // With automatic checkpoints off, both inserted rows stay in the -wal file while the writer is
    // open.
    writer.Run("pragma wal_autocheckpoint=0");
    writer.Add("journal", "2024-03-01 12:00:05");
    writer.Add("minute", "2024-03-01 12:01:00");
    ASSERT_TRUE(fs::exists(File.string() + "-wal"));
    const TSpoolState state = ProbeSpool(File);
    EXPECT_EQ(state.Error, "");
    EXPECT_EQ(state.Depth, 2);
    EXPECT_EQ(state.ByKind, (std::map<std::string, std::int64_t>{{"journal", 1}, {"minute", 1}}));
    EXPECT_EQ(state.OldestKind, "journal");
    EXPECT_EQ(state.OldestMoment, "2024-03-01 12:00:05");
}

TEST_F(SpoolProbe, WhatIsNoSpoolSaysWhy)
{
    const std::pair<std::string, std::string> cases[] = {
        {"not a database at all, just text", "file is not a database"},
        {"", "no such table: spool"},
    };
    for (const auto& [content, error] : cases) {
        WriteFileText(File, content);
        const TSpoolState state = ProbeSpool(File);
        EXPECT_TRUE(state.Exists);
        EXPECT_EQ(state.Error, error) << content;
    }
}

}  // namespace
