// Speed of the component library, each figure beside a peer measured in the
// same run:
// - the daily archive file: records written through SetData at one record a
//   second of simulated time, against storing them in a plain array; a whole
//   day read back through GetData from a freshly opened file, against one
//   read of the day block; a 366-day archive created, against writing the
//   same bytes as zeros;
// - the SQL table archive: a day of 86,400 rows loaded with its 48 queries,
//   against one query for the whole day (needs the VIREYA_TEST_DB_* variables
//   of the private test server);
// - the spectrum record: one one-second spectrum of 4096 channels added to a
//   full trend, against one plain pass adding 4096 channels.
#include "TestDatabase.h"

#include "components/Arcmanager.h"
#include "components/Spectrrecord.h"
#include "components/Termosqlarc.h"
#include "eventlog/Utils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The one day that every archive and table benchmark writes and reads. The one-query peer below
// spells out this day's bounds as text, so the two must change together.
const TDateTime BenchDay = EncodeDateTime({2024, 6, 1});

// Gives one timestamp per second of BenchDay as a fraction of a day: second s is BenchDay + s /
// ArchiveSecondsPerDay, so with 86,400 seconds, s = 43,200 falls at noon.
std::vector<TDateTime> SecondsOfTheDay()
{
    std::vector<TDateTime> times(ArchiveSecondsPerDay);
    for (int s = 0; s < ArchiveSecondsPerDay; ++s)
        times[s] = BenchDay + s / double(ArchiveSecondsPerDay);
    return times;
}

fs::path BenchFile(const std::string& name)
{
    // The process id in the name keeps benchmark processes running at the same time from sharing
    // or deleting each other's files.
    return fs::temp_directory_path() / ("vireya-bench-" + std::to_string(getpid()) + "-" + name);
}

// A 2-day archive holding one whole day, closed again.
struct TArchiveFile {
    fs::path Path = BenchFile("day.arc");

    // Removes any leftover file first, so the archive is created anew at two days instead of being
    // opened as it stood.
    TArchiveFile()
    {
        fs::remove(Path);
        TArcManager arc;
        arc.SetFileName(Path.string());
        arc.SetArcSize(2);
        arc.SetActive(true);
        arc.SetWriteCursor(BenchDay);
        const auto times = SecondsOfTheDay();
        for (int s = 0; s < ArchiveSecondsPerDay; ++s)
            arc.SetData(times[s], {static_cast<std::uint16_t>(s), 1, 2, 1, 0});
    }
    // Each benchmark that declares a TArchiveFile builds its own filled archive before timing
    // starts and deletes it when it returns.
    ~TArchiveFile() { fs::remove(Path); }
};

// Opens the already filled archive without SetArcSize, so each timed SetData overwrites a record
// inside the one day the file holds.
void BM_ArcSetData(benchmark::State& state)
{
    const TArchiveFile file;
    TArcManager arc;
    arc.SetFileName(file.Path.string());
    arc.SetActive(true);
    arc.SetWriteCursor(BenchDay);
    const auto times = SecondsOfTheDay();
    std::size_t s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(arc.SetData(times[s], {static_cast<std::uint16_t>(s), 1, 2, 1, 0}));
        // Wraps to the first second after the last, so writes never leave the stored day.
        s = s + 1 == times.size() ? 0 : s + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArcSetData);

void BM_PeerRecordsIntoAnArray(benchmark::State& state)
{
    std::vector<TArcRecord> day(ArchiveSecondsPerDay);
    std::size_t s = 0;
    for (auto _ : state) {
        day[s] = {static_cast<std::uint16_t>(s), 1, 2, 1, 0};
        benchmark::DoNotOptimize(day.data());
        s = s + 1 == day.size() ? 0 : s + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerRecordsIntoAnArray);

// A new TArcManager each iteration puts opening the file into the timed work and keeps read state
// from carrying over. Summing Ch0 keeps the reads from being optimised away.
void BM_ArcReadWholeDay(benchmark::State& state)
{
    const TArchiveFile file;
    const auto times = SecondsOfTheDay();
    for (auto _ : state) {
        TArcManager arc;
        arc.SetFileName(file.Path.string());
        arc.SetActive(true);
        std::uint64_t sum = 0;
        TArcRecord r;
        for (TDateTime t : times) {
            arc.GetData(t, r);
            sum += r.Ch0;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ArcReadWholeDay)->Unit(benchmark::kMillisecond);

void BM_PeerReadDayBlock(benchmark::State& state)
{
    const TArchiveFile file;
    std::vector<TArcRecord> day(ArchiveSecondsPerDay);
    for (auto _ : state) {
        const int fd = open(file.Path.c_str(), O_RDONLY);
        // Reads DayBlockSize bytes that start right after the HeaderSize header, into a vector
        // sized for one day of records.
        benchmark::DoNotOptimize(pread(fd, day.data(), TArcManager::DayBlockSize, TArcManager::HeaderSize));
        close(fd);
        std::uint64_t sum = 0;
        for (const auto& r : day)
            sum += r.Ch0;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PeerReadDayBlock)->Unit(benchmark::kMillisecond);

void BM_ArcCreate366Days(benchmark::State& state)
{
    const fs::path path = BenchFile("year.arc");
    for (auto _ : state) {
        // Removes the file inside the loop, so every iteration creates the archive rather than
        // opening the one that the previous iteration left.
        fs::remove(path);
        TArcManager arc;
        arc.SetFileName(path.string());
        arc.SetArcSize(366);
        arc.SetActive(true);
        // SetActive(true) that leaves the manager inactive means no archive was created, so the
        // figure is reported as an error.
        if (!arc.GetActive())
            state.SkipWithError("the archive was not created");
    }
    fs::remove(path);
}
BENCHMARK(BM_ArcCreate366Days)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeerWrite366DaysOfZeros(benchmark::State& state)
{
    const fs::path path = BenchFile("zeros.bin");
    // The same zero buffer also supplies the header write below, so HeaderSize must not exceed
    // DayBlockSize.
    const std::vector<char> block(TArcManager::DayBlockSize, 0);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(write(fd, block.data(), TArcManager::HeaderSize));
        for (int d = 0; d < 366; ++d)
            benchmark::DoNotOptimize(write(fd, block.data(), block.size()));
        close(fd);
    }
    fs::remove(path);
}
BENCHMARK(BM_PeerWrite366DaysOfZeros)->Unit(benchmark::kMillisecond)->Iterations(3);

// A table holding one whole day, one row a second.
struct TDayTable {
    TTestDatabase Db;
    TSqlConnection Connection;

    TDayTable()
    {
        Db.Admin().Execute("create table termo (RecTime datetime not null primary key, ch0 int, ch1 int, ch2 int, "
                           "ch3 int, ch4 int, ch5 int, ch6 int, ch7 int, State int)");
        const auto times = SecondsOfTheDay();
        // Each statement inserts one hour of seconds, 24 statements in all for 86,400 seconds. The
        // inner loop always runs a full 3600, so ArchiveSecondsPerDay must be a multiple of 3600.
        for (int from = 0; from < ArchiveSecondsPerDay; from += 3600) {
            std::string sql = "insert into termo values ";
            for (int s = from; s < from + 3600; ++s)
                sql += std::string(s > from ? "," : "") + "('" + FormatDateTime("yyyy-mm-dd hh:nn:ss", times[s])
                    + "'," + std::to_string(s % 30000) + ",1,2,3,4,5,6,7,1)";
            Db.Admin().Execute(sql);
        }
        Db.Configure(Connection);
        Connection.Connect();
    }
};

TDayTable& DayTable()
{
    // A function-local static builds the table once, on first use by either SQL benchmark, and
    // both share it until the program exits.
    static TDayTable table;
    return table;
}

void BM_SqlArcLoadDay(benchmark::State& state)
{
    TDayTable& table = DayTable();
    TTermoSqlArc arc(&table.Connection);
    arc.SetTableName("termo");
    for (auto _ : state) {
        // A negative return is a failed load, and GetLastError's text is reported in place of the
        // figure.
        if (arc.ReadInCashe(BenchDay, true) < 0)
            state.SkipWithError(arc.GetLastError().c_str());
    }
}
BENCHMARK(BM_SqlArcLoadDay)->Unit(benchmark::kMillisecond);

void BM_PeerOneQueryForTheDay(benchmark::State& state)
{
    TDayTable& table = DayTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Connection.Query(
            "select * from termo where RecTime >= '2024-06-01 00:00:00' and RecTime <= '2024-06-01 23:59:59'"));
}
BENCHMARK(BM_PeerOneQueryForTheDay)->Unit(benchmark::kMillisecond);

void BM_AddOneSecSpectr4096(benchmark::State& state)
{
    TSpectrRecord r;
    r.SetSize(4096);
    r.SetTrendMode(true);
    r.SetMaxExpoTime(600 * TSpectrRecord::OneSecond);
    const std::vector<double> second(4096, 3.0);
    // The 600 priming adds match the 600-second exposure limit, so each timed add runs against a
    // full trend rather than a growing one.
    for (int i = 0; i < 600; ++i)
        r.AddOneSecSpectr(second);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.AddOneSecSpectr(second));
}
BENCHMARK(BM_AddOneSecSpectr4096)->Unit(benchmark::kMicrosecond);

void BM_PeerAdd4096Channels(benchmark::State& state)
{
    std::vector<double> spectrum(4096, 0.0);
    const std::vector<double> second(4096, 3.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] += second[i];
        // Passing the data pointer keeps the additions from being optimised away.
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(BM_PeerAdd4096Channels)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
