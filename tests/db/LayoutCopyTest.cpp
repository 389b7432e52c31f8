// The local copy of the signal layout on a real SQLite file: what a store
// gives back, a store replacing the copy whole, a missing and a damaged file,
// and which differences count as another layout.
#include "EventRing.h"
#include "TempFolder.h"

#include "db/LayoutCopy.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

// Both arrays are filled at the current PointCount, which is raised only after FVal is set, so
// AVal and FVal stay paired.
TSignalSet Signal(const std::string& name, std::uint16_t addr, std::vector<std::pair<double, double>> points)
{
    TSignalSet s;
    s.BusName = "JUMO";
    s.SignalName = name;
    s.DevNum = 2;
    s.Addr = addr;
    s.Kind = 1;
    s.InverseBytes = true;
    s.Direction = "READ";
    for (const auto& [a, f] : points) {
        s.Calibr.AVal[static_cast<std::size_t>(s.Calibr.PointCount)] = a;
        s.Calibr.FVal[static_cast<std::size_t>(s.Calibr.PointCount++)] = f;
    }
    return s;
}

TLayoutCopyContent Plant()
{
    TLayoutCopyContent c;
    // The middle entry is a default TSignalSet, so empty fields must round trip too;
    // 1.2345678901234 checks that a value keeps its full precision.
    c.Signals = {Signal("PLS", 53, {{0, 0}, {4.1, 1.2345678901234}, {100, 2.5}}), TSignalSet{},
                 Signal("G_1T", 52, {{0, 0}, {100, 100}})};
    c.Signals[2].BusName = "V120";
    c.Signals[2].InverseWords = true;
    c.Signals[2].Kind = 2;
    c.MinPls = 1.35;
    c.SchemaVersion = 2.01;
    c.Moment = EncodeDateTime({2026, 12, 13, 17, 14, 5, 0});
    c.Server = "db1.plant,db2.plant";
    c.Database = "vireya";
    return c;
}

class LayoutCopyTest : public ::testing::Test {
protected:
    // Clears events left over from earlier tests, so the emptiness checks see only this one.
    void SetUp() override { TakeEvents(); }

    // rfind at position 0 is a prefix test, so it catches every file moved aside, whatever follows
    // the dash.
    std::vector<fs::path> AsideFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(Folder.Path()))
            if (entry.path().filename().string().rfind("layout.db.damaged-", 0) == 0)
                files.push_back(entry.path());
        return files;
    }

    TTempFolder Folder{"vireya_copy"};
    const fs::path File = Folder.Path() / "layout.db";
};

TEST_F(LayoutCopyTest, GivesBackWhatWasStoredAfterReopening)
{
    const TLayoutCopyContent stored = Plant();
    // Separate TLayoutCopy objects make the load read the file rather than anything kept in
    // memory.
    ASSERT_TRUE(TLayoutCopy(File).Store(stored));
    const auto loaded = TLayoutCopy(File).Load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->SameLayout(stored));
    EXPECT_EQ(loaded->Signals.size(), 3u);
    EXPECT_EQ(loaded->Signals[0].Calibr.FVal[1], 1.2345678901234);
    // Signal never set Ascending, so it was set on load from the stored points.
    EXPECT_TRUE(loaded->Signals[0].Calibr.Ascending);
    EXPECT_EQ(loaded->Signals[1].SignalName, "");
    EXPECT_EQ(loaded->Signals[1].Calibr.PointCount, 0);
    EXPECT_EQ(loaded->Signals[2].BusName, "V120");
    EXPECT_EQ(loaded->SchemaVersion, 2.01);
    EXPECT_EQ(loaded->MinPls, 1.35);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", loaded->Moment), "13.12.2026 17:14");
    EXPECT_EQ(loaded->Server, stored.Server);
    EXPECT_EQ(loaded->Database, "vireya");
    EXPECT_TRUE(TakeEvents().empty());
}

// The second store, with one signal, leaves no trace of the first store's three.
TEST_F(LayoutCopyTest, StoreReplacesTheWholeCopy)
{
    TLayoutCopy copy(File);
    ASSERT_TRUE(copy.Store(Plant()));
    TLayoutCopyContent smaller = Plant();
    smaller.Signals = {Signal("AR1", 110, {{1, 2}})};
    smaller.Database = "other";
    ASSERT_TRUE(copy.Store(smaller));
    const auto loaded = copy.Load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Signals.size(), 1u);
    EXPECT_EQ(loaded->Signals[0].SignalName, "AR1");
    EXPECT_EQ(loaded->Signals[0].Calibr.PointCount, 1);
    EXPECT_EQ(loaded->Database, "other");
}

TEST_F(LayoutCopyTest, NoFileIsNoCopyAndMakesNone)
{
    // Loading a missing file yields nothing, raises no event and does not create the file.
    EXPECT_FALSE(TLayoutCopy(File).Load());
    EXPECT_FALSE(fs::exists(File));
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(LayoutCopyTest, DamagedFileIsMovedAsideAndANewCopyStarts)
{
    // 8192 bytes of 'x' is no SQLite database, so Load must fail on it.
    WriteFileText(File, std::string(8192, 'x'));
    TLayoutCopy copy(File);
    EXPECT_FALSE(copy.Load());
    // The damaged file is moved aside rather than kept at File, which leaves File free for a new
    // store.
    EXPECT_EQ(AsideFiles().size(), 1u);
    EXPECT_FALSE(fs::exists(File));
    const auto told = TakeEvents("Файл локальной копии сигналов layout.db поврежден");
    EXPECT_EQ(told.size(), 1u);
    ASSERT_TRUE(copy.Store(Plant()));
    ASSERT_TRUE(copy.Load());
}

TEST_F(LayoutCopyTest, WhatCountsAsAnotherLayout)
{
    struct TCase {
        const char* Change;
        std::function<void(TLayoutCopyContent&)> Apply;
        bool Same;
    };
    // SameLayout ignores the moment, the server and the schema version. A change to a signal, to
    // its calibration points or their count, to the signal count or to MinPls makes another
    // layout.
    const TCase cases[] = {
        {"moment and server", [](TLayoutCopyContent& c) { c.Moment += 1; c.Server = "x"; }, true},
        {"schema version", [](TLayoutCopyContent& c) { c.SchemaVersion = 2.0; }, true},
        {"a calibration point", [](TLayoutCopyContent& c) { c.Signals[0].Calibr.FVal[2] = 2.6; }, false},
        {"a point more", [](TLayoutCopyContent& c) { c.Signals[2].Calibr.PointCount = 3; }, false},
        {"an address", [](TLayoutCopyContent& c) { c.Signals[2].Addr = 53; }, false},
        {"a name", [](TLayoutCopyContent& c) { c.Signals[1].SignalName = "AR1"; }, false},
        {"a signal more", [](TLayoutCopyContent& c) { c.Signals.push_back(TSignalSet{}); }, false},
        {"MIN_PLS", [](TLayoutCopyContent& c) { c.MinPls = 1.4; }, false},
    };
    for (const TCase& c : cases) {
        TLayoutCopyContent changed = Plant();
        c.Apply(changed);
        EXPECT_EQ(changed.SameLayout(Plant()), c.Same) << c.Change;
    }
}

}  // namespace
