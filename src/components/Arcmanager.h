#pragma once
#include "components/ArchiveDay.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One archived second: three 16-bit channels and a status byte (non-zero:
// the record holds a measurement). All zero: nothing was recorded.
struct TArcRecord {
    std::uint16_t Ch0 = 0;
    std::uint16_t Ch1 = 0;
    std::uint16_t Ch2 = 0;
    std::uint8_t Status = 0;
    std::uint8_t Reserved = 0;
    bool operator==(const TArcRecord&) const = default;
};
static_assert(sizeof(TArcRecord) == 8, "a record is 8 bytes in the file");

// One second converted through the channels' factors and offsets.
struct TCalcedArcRecord {
    double Value1 = 0;
    double Value2 = 0;
    double Value3 = 0;
    std::uint8_t Status = 0;
};

// A one-record-per-second archive of three channels in one binary file of
// fixed size: a 6416-byte header ("TR_ARC", version 1, record size 8, the
// number of day blocks, the data offset and a table of 400 day entries),
// then one block of 86,400 records per day, all little-endian; day dates are
// day counts since 30 December 1899. When every block holds a day, a new day
// takes the block of the oldest one.
//
// Whole days are cached in memory (four of them); writes go to the cache and
// reach the file in runs: when more than FlushInterval records gathered on
// one day, when a record for another day comes, and on closing. A file
// opens only when its header and its length agree exactly; the file is made
// full size at creation, so writes never extend it and a process killed
// during a write leaves a file that still opens. Failures show the
// operator's message boxes and return false. One thread at a time.
// A problem the archive meets: it reports, its caller decides how the
// operator hears of it.
struct TArcProblem {
    std::string Caption;
    std::string Text;
    bool Error = true;  // else a warning
};
using TArcProblemSink = std::function<void(const TArcProblem&)>;

// The default report: a line of the event log at the problem's level.
void LogArcProblem(const TArcProblem& problem);

class TArcManager {
public:
    static constexpr int HeaderSize = 6416;
    static constexpr int DayTableSize = 400;
    static constexpr int RecordsPerDay = ArchiveSecondsPerDay;
    static constexpr int DayBlockSize = RecordsPerDay * 8;
    static constexpr int CacheSlots = 4;
    static constexpr int MinDays = 2;
    static constexpr int MaxDays = 366;

    explicit TArcManager(TArcProblemSink report = LogArcProblem);
    ~TArcManager();
    TArcManager(const TArcManager&) = delete;
    TArcManager& operator=(const TArcManager&) = delete;

    const std::string& GetFileName() const { return FileName; }
    void SetFileName(const std::string& name);
    bool GetActive() const { return Active; }
    // True opens FileName, or creates it when there is no such file.
    void SetActive(bool active);
    // Days of the next archive created; an open file's days are
    // GetTotalUsed() + GetTotalFree(), as its header says.
    int GetArcSize() const { return ArcSize; }
    void SetArcSize(int days);
    int GetTotalUsed() const { return TotalUsed; }
    int GetTotalFree() const { return TotalFree; }
    TDateTime GetFirstDay() const { return FirstDay; }
    TDateTime GetLastDay() const { return LastDay; }
    TDateTime GetReadCursor() const { return ReadCursor; }
    // A new moment reads its record into RdCh0..RdCh2 and RdStatus.
    void SetReadCursor(TDateTime t);
    TDateTime GetWriteCursor() const { return WriteCursor; }
    void SetWriteCursor(TDateTime t);
    int GetFlushInterval() const { return FlushInterval; }
    void SetFlushInterval(int records) { FlushInterval = records; }
    std::uint16_t GetWrCh0() const { return WrCh0; }
    void SetWrCh0(std::uint16_t value);
    // Any integer; the low 16 bits are written.
    std::int32_t GetWrCh1() const { return WrCh1; }
    void SetWrCh1(std::int32_t value);
    std::int32_t GetWrCh2() const { return WrCh2; }
    void SetWrCh2(std::int32_t value);
    bool GetWrited() const { return Writed; }
    // True writes WrCh0..WrCh2 with status 1 at WriteCursor.
    void SetWrited(bool writed);
    std::uint16_t GetRdCh0() const { return Read.Ch0; }
    std::uint16_t GetRdCh1() const { return Read.Ch1; }
    std::uint16_t GetRdCh2() const { return Read.Ch2; }
    bool GetRdStatus() const { return Read.Status != 0; }
    // Records written since the last flush.
    int GetWriteCounter() const { return Pending.Count; }
    double GetrK1() const { return K[0]; }
    void SetrK1(double k) { K[0] = k; }
    double GetrK2() const { return K[1]; }
    void SetrK2(double k) { K[1] = k; }
    double GetrK3() const { return K[2]; }
    void SetrK3(double k) { K[2] = k; }
    double GetrC1() const { return C[0]; }
    void SetrC1(double c) { C[0] = c; }
    double GetrC2() const { return C[1]; }
    void SetrC2(double c) { C[1] = c; }
    double GetrC3() const { return C[2]; }
    void SetrC3(double c) { C[2] = c; }

    // Stores the record of second t; t must lie on the write cursor's day.
    bool SetData(TDateTime t, const TArcRecord& record);
    // The record of second t, all zero when nothing was written there;
    // false when the archive is closed or does not hold t's day.
    bool GetData(TDateTime t, TArcRecord& record);
    bool GetCalcedData(TDateTime t, TCalcedArcRecord* out);
    void ReCalcData(TCalcedArcRecord* out, const TArcRecord& record) const;

    // The second of the day, 0 to 86,399, rounded to the nearest.
    static int SecondIndex(TDateTime t);
    static std::int64_t GetFileOffset(int slot, TDateTime t);
    // The day slot of t's day, or -1.
    int IsDateIsExist(TDateTime t) const;
    // The cache slot of t's day, or -1.
    int IsDateInCashe(TDateTime t) const;
    // Gives t's day a block of the file (the oldest day's when none is free).
    bool AllocateDay(TDateTime t);
    // A cache slot for the day: a free one, else one that no cursor and no
    // pending record needs; -1 when the day is cached already or none is left.
    int AllocateCashe(TDateTime day);
    // Loads the day's block into the cache; the cache slot, or -1.
    int ReadInCashe(TDateTime day);
    // Writes the pending run to the file.
    bool FlushCashe();
    void DetectInterval();
    // The dates of the days the file holds, oldest first.
    std::vector<TDateTime> UsedDays() const;

private:
    void Report(const char* caption, const char* text, bool error) const;

    TArcProblemSink Problems;
    struct TCacheSlot {
        bool Loaded = false;
        TDateTime Date = 0;
        std::vector<TArcRecord> Records;
    };
    // Records written to the cache but not yet to the file, all on one day.
    struct TPendingRun {
        int Count = 0;
        TDateTime Day = 0;
        int FirstSecond = 0;  // earliest and latest second written
        int LastSecond = 0;
    };

    bool OpenArchive();
    bool CreateArchive();
    bool WriteNewFile(int fd);
    void CloseArchive();
    void ResetState();
    bool HeaderValid(std::int64_t length) const;
    bool WriteHeader();
    int DayCount() const;
    TDateTime EntryDate(int slot) const;
    bool EntryUsed(int slot) const;
    void SetEntry(int slot, TDateTime date);
    int OldestSlot() const;
    void ForgetDay(TDateTime day);
    bool CacheDay(TDateTime t);
    bool DayNeeded(TDateTime day) const;

    std::string FileName = "./temp.bin";
    bool Active = false;
    int ArcSize = MaxDays;
    int TotalUsed = 0;
    int TotalFree = MaxDays;
    TDateTime FirstDay = 0;
    TDateTime LastDay = 0;
    TDateTime ReadCursor = 0;
    TDateTime WriteCursor = 0;
    int FlushInterval = 1800;
    std::uint16_t WrCh0 = 0;
    std::int32_t WrCh1 = 0;
    std::int32_t WrCh2 = 0;
    bool Writed = false;
    TArcRecord Read;
    double K[3] = {1.0, 1.0, 1.0};
    double C[3] = {0.0, 0.0, 0.0};

    std::array<std::uint8_t, HeaderSize> Header{};
    int ReadFd = -1;
    int WriteFd = -1;
    std::array<TCacheSlot, CacheSlots> Cache;
    TRememberedRead<TArcRecord> LastRead;
    TPendingRun Pending;
};
