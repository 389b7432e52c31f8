#include "BusTestSupport.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "components/Arcmanager.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t Header = 6416;
constexpr std::int64_t Block = 691200;

const TRecordingDialogs::TBox BadFile{"Ошибка", "Неправильный файл архива!"};

TDateTime Day(int day)
{
    return EncodeDateTime({2024, 3, day});
}

TDateTime At(TDateTime day, int second)
{
    return day + second / 86400.0;
}

TArcRecord Rec(int ch0, int ch1 = 0, int ch2 = 0, int status = 1)
{
    return {static_cast<std::uint16_t>(ch0), static_cast<std::uint16_t>(ch1), static_cast<std::uint16_t>(ch2),
            static_cast<std::uint8_t>(status), 0};
}

// The file as bytes, read beside the component, to check the layout.
class TArcBytes {
public:
    explicit TArcBytes(const fs::path& file) : Bytes(ReadFileText(file)) {}
    std::size_t Size() const { return Bytes.size(); }
    std::uint8_t At(std::int64_t offset) const { return static_cast<std::uint8_t>(Bytes.at(offset)); }
    int U16(std::int64_t offset) const { return At(offset) | At(offset + 1) << 8; }
    double Date(int slot) const
    {
        double d = 0;
        std::memcpy(&d, Bytes.data() + 16 + slot * 16, 8);
        return d;
    }
    bool Used(int slot) const { return At(16 + slot * 16 + 8) == 1; }
    TArcRecord Record(int slot, int second) const
    {
        TArcRecord r;
        std::memcpy(&r, Bytes.data() + Header + slot * Block + second * 8, 8);
        return r;
    }

private:
    std::string Bytes;
};

// A header as any program that follows the layout writes it.
std::string ForeignHeader(int days)
{
    std::string h(Header, '\0');
    std::memcpy(h.data(), "TR_ARC", 6);
    h[7] = 1;
    h[8] = 10;
    h[9] = 8;
    h[10] = static_cast<char>(days & 0xFF);
    h[11] = static_cast<char>(days >> 8);
    h[12] = static_cast<char>(Header & 0xFF);
    h[13] = static_cast<char>(Header >> 8);
    return h;
}

class ArcFile : public ::testing::Test {
protected:
    fs::path File(const std::string& name = "arc.bin") const { return dir.Path() / name; }

    // A new archive of `days` days, open.
    void Create(TArcManager& arc, int days, const std::string& name = "arc.bin")
    {
        arc.SetFileName(File(name).string());
        arc.SetArcSize(days);
        arc.SetActive(true);
        ASSERT_TRUE(arc.GetActive());
    }

    void Write(TArcManager& arc, TDateTime t, const TArcRecord& r)
    {
        if (std::floor(t) != std::floor(arc.GetWriteCursor()))
            arc.SetWriteCursor(t);
        ASSERT_TRUE(arc.SetData(t, r));
    }

    // The boxes shown since `count` of them had been.
    std::vector<TRecordingDialogs::TBox> BoxesFrom(std::size_t count) const
    {
        const auto all = dialogs.Boxes();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end()};
    }

    TArcRecord ReadBack(TArcManager& arc, TDateTime t)
    {
        TArcRecord r;
        EXPECT_TRUE(arc.GetData(t, r));
        return r;
    }

    // The caller's choice in a window: each problem as a box.
    TArcProblemSink ToDialogs()
    {
        return [this](const TArcProblem& p) {
            p.Error ? dialogs.Error(p.Caption, p.Text) : dialogs.Warning(p.Caption, p.Text);
        };
    }

    TTempFolder dir{"vireya-arc"};
    TRecordingDialogs dialogs;
};

TEST_F(ArcFile, NewFileFollowsTheLayoutByteForByte)
{
    {
        TArcManager arc{ToDialogs()};
        Create(arc, 2);
        EXPECT_EQ(arc.GetTotalUsed(), 0);
        EXPECT_EQ(arc.GetTotalFree(), 2);
        Write(arc, At(Day(5), 3600), Rec(0x1234, 0xABCD, 7));
    }
    const TArcBytes file(File());
    ASSERT_EQ(file.Size(), std::size_t(Header + 2 * Block));
    EXPECT_EQ(ReadFileText(File()).substr(0, 7), std::string("TR_ARC\0", 7));
    EXPECT_EQ(file.At(7), 1);
    EXPECT_EQ(file.At(8), 10);
    EXPECT_EQ(file.At(9), 8);
    EXPECT_EQ(file.U16(10), 2);
    EXPECT_EQ(file.U16(12), 6416);
    EXPECT_EQ(file.U16(14), 0);
    EXPECT_TRUE(file.Used(0));
    EXPECT_FALSE(file.Used(1));
    EXPECT_EQ(file.Date(0), At(Day(5), 3600));
    EXPECT_EQ(file.Record(0, 3600), Rec(0x1234, 0xABCD, 7));
    EXPECT_EQ(file.Record(0, 3599), TArcRecord{});
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(ArcFile, FileOfAnotherProgramOpensAndIsWrittenInPlace)
{
    // Three days, the second slot holding 2 March 2024 with one record.
    std::string bytes = ForeignHeader(3) + std::string(3 * Block, '\0');
    const double date = Day(2) + 0.25;
    std::memcpy(&bytes[16 + 16], &date, 8);
    bytes[16 + 16 + 8] = 1;
    const unsigned char record[8] = {0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 1, 0};
    std::memcpy(&bytes[Header + Block + 100 * 8], record, 8);
    WriteFileText(File(), bytes);

    TArcManager arc{ToDialogs()};
    arc.SetFileName(File().string());
    arc.SetActive(true);
    ASSERT_TRUE(arc.GetActive());
    EXPECT_EQ(arc.GetTotalUsed(), 1);
    EXPECT_EQ(arc.GetTotalFree(), 2);
    EXPECT_EQ(arc.GetFirstDay(), date);
    EXPECT_EQ(arc.UsedDays(), std::vector<TDateTime>{date});
    EXPECT_EQ(ReadBack(arc, At(Day(2), 100)), Rec(0x10, 0x20, 0x30));
    Write(arc, At(Day(2), 101), Rec(1, 2, 3));
    arc.SetActive(false);
    EXPECT_EQ(TArcBytes(File()).Record(1, 101), Rec(1, 2, 3));
}

// The size is the property's, for the next file made; opening a file of
// another size reads that size from the file and leaves the property alone.
TEST_F(ArcFile, OpeningAFileKeepsTheSizeOfTheNextOne)
{
    WriteFileText(File("old.bin"), ForeignHeader(3) + std::string(3 * Block, '\0'));
    TArcManager arc{ToDialogs()};
    arc.SetArcSize(4);
    arc.SetFileName(File("old.bin").string());
    arc.SetActive(true);
    ASSERT_TRUE(arc.GetActive());
    EXPECT_EQ(arc.GetTotalUsed() + arc.GetTotalFree(), 3);
    EXPECT_EQ(arc.GetArcSize(), 4);
    arc.SetActive(false);
    arc.SetFileName(File("new.bin").string());
    arc.SetActive(true);
    ASSERT_TRUE(arc.GetActive());
    EXPECT_EQ(arc.GetTotalFree(), 4);
    EXPECT_EQ(fs::file_size(File("new.bin")), std::uintmax_t(Header + 4 * Block));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(ArcFile, DamagedFilesAreRefused)
{
    struct Case {
        const char* Name;
        std::function<void(std::string&)> Damage;
    };
    const Case cases[] = {
        {"foreign magic", [](std::string& b) { b[0] = 'X'; }},
        {"no zero after the magic", [](std::string& b) { b[6] = 'Z'; }},
        {"version 2", [](std::string& b) { b[7] = 2; }},
        {"record size 9", [](std::string& b) { b[9] = 9; }},
        {"no days", [](std::string& b) { b[10] = 0; }},
        {"data offset 6415", [](std::string& b) { b[12] = static_cast<char>(0x0F); }},
        {"header of 3 days on 2 blocks", [](std::string& b) { b[10] = 3; }},
        {"one byte too many", [](std::string& b) { b.push_back('\0'); }},
        {"truncated in a block", [](std::string& b) { b.resize(b.size() - 8); }},
        {"header only", [](std::string& b) { b.resize(Header); }},
        {"cut in the header", [](std::string& b) { b.resize(100); }},
        {"empty", [](std::string& b) { b.clear(); }},
    };
    for (const auto& c : cases) {
        std::string bytes = ForeignHeader(2) + std::string(2 * Block, '\0');
        c.Damage(bytes);
        WriteFileText(File(), bytes);
        const auto shown = dialogs.Boxes().size();
        TArcManager arc{ToDialogs()};
        arc.SetFileName(File().string());
        arc.SetActive(true);
        EXPECT_FALSE(arc.GetActive()) << c.Name;
        EXPECT_EQ(BoxesFrom(shown), std::vector{BadFile}) << c.Name;
        // Refused files are left as they were.
        EXPECT_EQ(ReadFileText(File()), bytes) << c.Name;
    }
}

TEST_F(ArcFile, HeaderOf367DaysIsRefusedAtItsFullLength)
{
    std::string header = ForeignHeader(367);
    WriteFileText(File(), header);
    // Sparse: the length of 367 blocks without their disk space.
    fs::resize_file(File(), Header + 367 * Block);
    TArcManager arc{ToDialogs()};
    arc.SetFileName(File().string());
    arc.SetActive(true);
    EXPECT_FALSE(arc.GetActive());
    EXPECT_EQ(dialogs.Boxes(), std::vector{BadFile});
}

TEST_F(ArcFile, SizeAndNameRules)
{
    struct Case {
        int Days;
        int Kept;
    };
    const Case cases[] = {{1, 366}, {367, 366}, {-5, 366}, {2, 2}, {366, 366}};
    const TRecordingDialogs::TBox rangeBox{"SetFileName", "Допустимый диапазон от 2 до 366 дней."};
    for (const auto& c : cases) {
        const auto shown = dialogs.Boxes().size();
        TArcManager arc{ToDialogs()};
        arc.SetArcSize(c.Days);
        EXPECT_EQ(arc.GetArcSize(), c.Kept) << c.Days;
        const bool refused = c.Days < 2 || c.Days > 366;
        EXPECT_EQ(BoxesFrom(shown), refused ? std::vector{rangeBox} : std::vector<TRecordingDialogs::TBox>{}) << c.Days;
    }
    const auto shown = dialogs.Boxes().size();
    TArcManager arc{ToDialogs()};
    Create(arc, 2);
    arc.SetArcSize(3);
    arc.SetFileName(File("other.bin").string());
    EXPECT_EQ(arc.GetArcSize(), 2);
    EXPECT_EQ(arc.GetFileName(), File().string());
    EXPECT_EQ(BoxesFrom(shown),
              (std::vector<TRecordingDialogs::TBox>{{"SetFileName", "Нельзя менять размер архива, когда он открыт."},
                                                    {"SetFileName", "Нельзя менять имя архива, когда он открыт."}}));
}

TEST_F(ArcFile, ArchiveThatCannotBeMadeStaysClosed)
{
    TArcManager arc{ToDialogs()};
    arc.SetFileName((dir.Path() / "no-such-folder" / "arc.bin").string());
    arc.SetArcSize(2);
    arc.SetActive(true);
    EXPECT_FALSE(arc.GetActive());
    ASSERT_FALSE(dialogs.Boxes().empty());
    EXPECT_EQ(dialogs.Boxes().back(), (TRecordingDialogs::TBox{"Ошибка", "Не могу создать архив - проверте имя файла."}));
    EXPECT_FALSE(fs::exists(dir.Path() / "no-such-folder"));
}

TEST_F(ArcFile, RecordsSurviveCloseAndReopen)
{
    {
        TArcManager arc{ToDialogs()};
        Create(arc, 3);
        for (int s = 0; s < 5000; s += 7)
            Write(arc, At(Day(10), s), Rec(s, s + 1, s + 2));
        Write(arc, At(Day(11), 86399), Rec(9, 9, 9));
    }
    TArcManager arc{ToDialogs()};
    arc.SetFileName(File().string());
    arc.SetActive(true);
    ASSERT_TRUE(arc.GetActive());
    EXPECT_EQ(arc.GetTotalUsed(), 2);
    EXPECT_EQ(arc.GetTotalFree(), 1);
    EXPECT_EQ(std::floor(arc.GetFirstDay()), Day(10));
    EXPECT_EQ(std::floor(arc.GetLastDay()), Day(11));
    for (int s = 0; s < 5000; ++s)
        ASSERT_EQ(ReadBack(arc, At(Day(10), s)), s % 7 ? TArcRecord{} : Rec(s, s + 1, s + 2)) << s;
    EXPECT_EQ(ReadBack(arc, At(Day(11), 86399)), Rec(9, 9, 9));
}

TEST_F(ArcFile, ReadsOfMissingSecondsAndDays)
{
    TArcManager arc{ToDialogs()};
    Create(arc, 2);
    Write(arc, At(Day(1), 10), Rec(5));
    EXPECT_EQ(ReadBack(arc, At(Day(1), 11)), TArcRecord{});
    TArcRecord r = Rec(1);
    EXPECT_FALSE(arc.GetData(At(Day(2), 10), r));
    EXPECT_EQ(r, TArcRecord{});
    // The second of a moment is the nearest one, kept within the day.
    EXPECT_EQ(TArcManager::SecondIndex(At(Day(1), 10) + 0.4 / 86400), 10);
    EXPECT_EQ(TArcManager::SecondIndex(At(Day(1), 10) + 0.6 / 86400), 11);
    EXPECT_EQ(TArcManager::SecondIndex(Day(2) - 0.2 / 86400), 86399);
}

TEST_F(ArcFile, RunOfEighteenHundredAndOneRecordsIsFlushedByTheNext)
{
    TArcManager arc{ToDialogs()};
    Create(arc, 2);
    ASSERT_EQ(arc.GetFlushInterval(), 1800);
    for (int s = 0; s < 1801; ++s)
        Write(arc, At(Day(3), s), Rec(s + 1));
    EXPECT_EQ(arc.GetWriteCounter(), 1801);
    EXPECT_EQ(TArcBytes(File()).Record(0, 0), TArcRecord{});
    Write(arc, At(Day(3), 1801), Rec(1802));
    EXPECT_EQ(arc.GetWriteCounter(), 1);
    {
        const TArcBytes file(File());
        EXPECT_EQ(file.Record(0, 0), Rec(1));
        EXPECT_EQ(file.Record(0, 1800), Rec(1801));
        EXPECT_EQ(file.Record(0, 1801), TArcRecord{});
    }
    arc.SetActive(false);
    EXPECT_EQ(TArcBytes(File()).Record(0, 1801), Rec(1802));
}

TEST_F(ArcFile, RunOutOfOrderReachesTheFileWhole)
{
    const std::vector<std::vector<int>> orders = {{0, 5, 2}, {5, 0, 2}};
    for (const auto& seconds : orders) {
        TArcManager arc{ToDialogs()};
        Create(arc, 2, "order" + std::to_string(seconds[0]) + ".bin");
        for (int s : seconds)
            Write(arc, At(Day(3), s), Rec(s + 100));
        arc.SetActive(false);
        const TArcBytes file(File("order" + std::to_string(seconds[0]) + ".bin"));
        for (int s : seconds)
            EXPECT_EQ(file.Record(0, s), Rec(s + 100)) << seconds[0] << ": " << s;
    }
}

TEST_F(ArcFile, ThirdDayTakesTheOldestDaysBlock)
{
    TArcManager arc{ToDialogs()};
    Create(arc, 2);
    Write(arc, At(Day(1), 1), Rec(1));
    Write(arc, At(Day(2), 2), Rec(2));
    EXPECT_EQ(ReadBack(arc, At(Day(1), 1)), Rec(1));
    Write(arc, At(Day(3), 3), Rec(3));
    EXPECT_EQ(arc.UsedDays(), (std::vector<TDateTime>{At(Day(2), 2), At(Day(3), 3)}));
    EXPECT_EQ(arc.GetTotalFree(), 0);
    // The cached and the remembered copy of the old day went with it.
    TArcRecord r;
    EXPECT_FALSE(arc.GetData(At(Day(1), 1), r));
    EXPECT_EQ(ReadBack(arc, At(Day(3), 1)), TArcRecord{});
    arc.SetActive(false);
    const TArcBytes file(File());
    EXPECT_EQ(file.Record(0, 3), Rec(3));
    EXPECT_EQ(file.Record(0, 1), TArcRecord{});
    EXPECT_EQ(file.Record(1, 2), Rec(2));
}

// Six days, so that reads of other days can push the pending day out of a
// cache of four.
TEST_F(ArcFile, PendingRecordsOutliveReadsOfOtherDays)
{
    TArcManager arc{ToDialogs()};
    Create(arc, 6);
    for (int d = 1; d <= 5; ++d)
        Write(arc, At(Day(d), 0), Rec(d));
    Write(arc, At(Day(6), 0), Rec(60));
    Write(arc, At(Day(6), 1), Rec(61));
    arc.SetWriteCursor(Day(1));
    for (int d = 2; d <= 5; ++d)
        ReadBack(arc, At(Day(d), 0));
    arc.SetActive(false);
    const TArcBytes file(File());
    EXPECT_EQ(file.Record(5, 0), Rec(60));
    EXPECT_EQ(file.Record(5, 1), Rec(61));
}

TEST_F(ArcFile, WritesOffTheCursorsDayOrClosedAreRefused)
{
    TArcManager arc{ToDialogs()};
    EXPECT_FALSE(arc.SetData(Day(1), Rec(1)));
    Create(arc, 2);
    arc.SetWriteCursor(At(Day(1), 5));
    EXPECT_FALSE(arc.SetData(At(Day(2), 5), Rec(1)));
    EXPECT_EQ(dialogs.Boxes(),
              (std::vector<TRecordingDialogs::TBox>{{"Ошибка", "Не могу записать - архив не открыт."},
                                                    {"SetData - Ошибка", "Нельзя записывать в сутки, отличные от WriteCursor!"}}));
    EXPECT_EQ(arc.GetTotalUsed(), 0);
}

TEST_F(ArcFile, CursorPropertiesWriteAndReadOneRecord)
{
    TArcManager arc{ToDialogs()};
    arc.SetWrited(true);
    Create(arc, 2);
    arc.SetWrited(true);
    EXPECT_EQ(dialogs.Boxes(), (std::vector<TRecordingDialogs::TBox>{{"Ошибка", "Не могу записать при закрытом архиве."},
                                                                     {"Ошибка", "WrCursor не установлен."}}));
    arc.SetWriteCursor(At(Day(7), 42));
    arc.SetWrCh0(1);
    arc.SetWrCh1(70000);  // the low 16 bits: 4464
    arc.SetWrCh2(-1);
    arc.SetWrited(true);
    EXPECT_TRUE(arc.GetWrited());
    arc.SetWrCh0(2);
    EXPECT_FALSE(arc.GetWrited());

    arc.SetReadCursor(At(Day(7), 42));
    EXPECT_EQ(arc.GetRdCh0(), 1);
    EXPECT_EQ(arc.GetRdCh1(), 4464);
    EXPECT_EQ(arc.GetRdCh2(), 65535);
    EXPECT_TRUE(arc.GetRdStatus());
    arc.SetReadCursor(At(Day(9), 42));
    EXPECT_EQ(arc.GetRdCh0(), 0);
    EXPECT_FALSE(arc.GetRdStatus());
}

TEST_F(ArcFile, ConvertedRecords)
{
    TArcManager arc{ToDialogs()};
    Create(arc, 2);
    Write(arc, At(Day(1), 1), Rec(100, 200, 300, 1));
    Write(arc, At(Day(1), 2), Rec(100, 200, 300, 0));
    TCalcedArcRecord out;
    ASSERT_TRUE(arc.GetCalcedData(At(Day(1), 1), &out));
    EXPECT_EQ(std::tie(out.Value1, out.Value2, out.Value3, out.Status), std::make_tuple(100.0, 200.0, 300.0, 1));
    ASSERT_TRUE(arc.GetCalcedData(At(Day(1), 2), &out));
    EXPECT_EQ(std::tie(out.Value1, out.Value2, out.Value3, out.Status), std::make_tuple(0.0, 0.0, 0.0, 0));
    arc.SetrK2(0.5);
    arc.SetrC3(-1);
    ASSERT_TRUE(arc.GetCalcedData(At(Day(1), 1), &out));
    EXPECT_EQ(std::tie(out.Value1, out.Value2, out.Value3), std::make_tuple(100.0, 100.0, 299.0));
    EXPECT_FALSE(arc.GetCalcedData(At(Day(1), 1), nullptr));
}

TEST_F(ArcFile, ProcessKilledWhileWritingLeavesAnArchiveThatOpens)
{
    {
        TArcManager arc{ToDialogs()};
        Create(arc, 2);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TArcManager arc{ToDialogs()};
        arc.SetFileName(File().string());
        arc.SetActive(true);
        arc.SetFlushInterval(10);
        arc.SetWriteCursor(Day(20));
        for (int s = 0;; s = (s + 1) % 86400)
            arc.SetData(At(Day(20), s), Rec(s % 1000 + 1));
    }
    const bool flushed = WaitUntil([&] { return TArcBytes(File()).Record(0, 500).Status == 1; }, 30000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(flushed);
    TArcManager arc{ToDialogs()};
    arc.SetFileName(File().string());
    arc.SetActive(true);
    ASSERT_TRUE(arc.GetActive());
    EXPECT_EQ(arc.UsedDays().size(), 1u);
    for (int s = 0; s <= 500; ++s)
        ASSERT_EQ(ReadBack(arc, At(Day(20), s)), Rec(s % 1000 + 1)) << s;
}

}  // namespace
