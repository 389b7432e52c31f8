/*
 * Keeps a per-second archive in one file through two descriptors: ReadFd loads whole day blocks
 * and WriteFd writes records and the header. SetActive opens or creates the file and fills Header,
 * the in-memory copy of the file's header that DayCount, EntryDate and EntryUsed read. AllocateDay
 * gives a day a block and rewrites the day table. ReadInCashe loads blocks into four cache slots,
 * and SetData writes into a cached block while widening the pending run that FlushCashe later
 * writes back. Problems go to the sink given at construction.
 */
#include "components/Arcmanager.h"

#include "components/ArchiveDay.h"
#include "eventlog/Eventlog.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Day blocks go between the file and the cache as they are.
static_assert(std::endian::native == std::endian::little, "the archive file is little-endian");

namespace {

// Captions and texts handed to the problem sink exactly as they are; the caption names the step
// that failed.
const char* const CaptionError = "Ошибка";
const char* const CaptionSetter = "SetFileName";
const char* const TextBadFile = "Неправильный файл архива!";
const char* const TextCannotCreate = "Не могу создать архив - проверте имя файла.";
const char* const TextNameLocked = "Нельзя менять имя архива, когда он открыт.";
const char* const TextSizeLocked = "Нельзя менять размер архива, когда он открыт.";
const char* const TextSizeRange = "Допустимый диапазон от 2 до 366 дней.";
const char* const TextClosedWrite = "Не могу записать при закрытом архиве.";
const char* const TextNoCursor = "WrCursor не установлен.";
const char* const TextTooSmall = "Не допускается создание архива менее чем на 2 дня.";
const char* const TextNoSpace = "Недостаточно места на текущем диске для создания архива.";
const char* const CaptionCreate = "TArcManager : Ошибка";
const char* const TextCannotOpenNew = "Не могу открыть указанный Вами файл!";
const char* const CaptionOpen = "Ошибка открытия архива";
const char* const TextNoRead = "Не могу открыть этот файл для чтения!";
const char* const TextNoWrite = "Не могу открыть этот файл для записи!";
const char* const CaptionCache = "ReadInCashe";
const char* const TextCacheFull = "КЭШ переполнен!\n\rВнутренняя ошибка!\n\rСообщите разработчику.";
const char* const TextNotOpen = "Не могу записать - архив не открыт.";
const char* const CaptionSetData = "SetData - Ошибка";
const char* const TextOtherDay = "Нельзя записывать в сутки, отличные от WriteCursor!";
const char* const TextCannotAddDay = "Не могу добавить день в архив!\n\rСообщите разработчику.";
const char* const TextCannotCache = "Не могу загрузить в КЭШ!\n\rСообщите разработчику.";

constexpr char Magic[6] = {'T', 'R', '_', 'A', 'R', 'C'};
constexpr std::uint8_t Version = 1;
constexpr std::uint8_t RecordSize = 8;
// The day table starts right after the 16 fixed header bytes: 16 + 400 entries × 16 bytes = 6416,
// which is HeaderSize. An entry holds an 8-byte date followed by a used flag at byte 8.
constexpr int DayTableOffset = 16;
constexpr int EntrySize = 16;
// Free disk space that must still be left over after a new archive has been reserved.
constexpr std::int64_t SpareBytes = 65535;

// Header fields are read and written byte by byte, low byte first, so their layout does not depend
// on the host. Records and dates are copied raw, which is why the file requires little-endian
// order.
std::uint16_t Get16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void Put16(std::uint8_t* at, int value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

// Whole transfers only: a short read or write is a failure.
template <class Byte, class Transfer>
bool TransferAll(Transfer transfer, int fd, Byte* bytes, std::size_t size, std::int64_t offset)
{
    // EINTR is retried. A zero count counts as a failure, so a read past the end of the file fails
    // instead of looping forever.
    while (size > 0) {
        const ssize_t n = transfer(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* buffer, std::size_t size, std::int64_t offset)
{
    return TransferAll(pread, fd, static_cast<std::uint8_t*>(buffer), size, offset);
}

bool WriteAll(int fd, const void* buffer, std::size_t size, std::int64_t offset)
{
    return TransferAll(pwrite, fd, static_cast<const std::uint8_t*>(buffer), size, offset);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// For example, 366 days take 6416 + 366 × 691,200 = 252,985,616 bytes.
std::int64_t FileBytes(int days)
{
    return TArcManager::HeaderSize + std::int64_t(days) * TArcManager::DayBlockSize;
}

std::filesystem::path FolderOf(const std::string& fileName)
{
    const auto folder = std::filesystem::path(fileName).parent_path();
    // A bare file name has no parent folder, so the free-space check falls back to the current
    // directory.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

void LogArcProblem(const TArcProblem& problem)
{
    AddEvent(problem.Error ? TEventLevel::Error : TEventLevel::Warning, problem.Caption + ": " + problem.Text);
}

TArcManager::TArcManager(TArcProblemSink report)
    : Problems(std::move(report))
{
    // Each slot is given room for a whole day's block once, so later loads only read into it.
    for (auto& slot : Cache)
        slot.Records.resize(RecordsPerDay);
}

void TArcManager::Report(const char* caption, const char* text, bool error) const
{
    if (Problems)
        Problems({caption, text, error});
}

TArcManager::~TArcManager()
{
    SetActive(false);
}

void TArcManager::SetFileName(const std::string& name)
{
    if (Active) {
        Report(CaptionSetter, TextNameLocked, false);
        return;
    }
    FileName = name;
}

void TArcManager::SetArcSize(int days)
{
    if (Active) {
        Report(CaptionSetter, TextSizeLocked, false);
        return;
    }
    if (days < MinDays || days > MaxDays) {
        Report(CaptionSetter, TextSizeRange, false);
        return;
    }
    ArcSize = days;
}

void TArcManager::SetActive(bool active)
{
    // Setting the current state again does nothing, so closing an archive that is already closed
    // is harmless. The destructor relies on this.
    if (Active == active)
        return;
    if (!active) {
        CloseArchive();
        return;
    }
    std::error_code ec;
    // An existing file is never recreated; if it fails validation, it is reported and left
    // untouched.
    if (std::filesystem::exists(FileName, ec)) {
        if (!OpenArchive())
            Report(CaptionError, TextBadFile, true);
    } else if (!CreateArchive()) {
        Report(CaptionError, TextCannotCreate, true);
    }
}

void TArcManager::ResetState()
{
    for (auto& slot : Cache)
        slot.Loaded = false;
    // The cursors go back to zero, which SetWrited and SetReadCursor treat as unset.
    LastRead = {};
    Pending = {};
    ReadCursor = 0;
    WriteCursor = 0;
}

int TArcManager::DayCount() const
{
    return Get16(&Header[10]);
}

TDateTime TArcManager::EntryDate(int slot) const
{
    double date = 0;
    std::memcpy(&date, &Header[DayTableOffset + slot * EntrySize], sizeof date);
    return date;
}

bool TArcManager::EntryUsed(int slot) const
{
    return Header[DayTableOffset + slot * EntrySize + 8] == 1;
}

void TArcManager::SetEntry(int slot, TDateTime date)
{
    std::uint8_t* entry = &Header[DayTableOffset + slot * EntrySize];
    std::memcpy(entry, &date, sizeof date);
    entry[8] = 1;
}

bool TArcManager::CreateArchive()
{
    if (ArcSize < MinDays) {
        Report(CaptionError, TextTooSmall, false);
        return false;
    }
    std::error_code ec;
    const auto space = std::filesystem::space(FolderOf(FileName), ec);
    // The reserve covers the whole file up front. For example, a 366-day archive needs about 253
    // MB plus SpareBytes available.
    if (ec || static_cast<std::int64_t>(space.available) - FileBytes(ArcSize) < SpareBytes) {
        Report(CaptionError, TextNoSpace, false);
        return false;
    }
    const int fd = open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Report(CaptionCreate, TextCannotOpenNew, true);
        return false;
    }
    const bool written = WriteNewFile(fd);
    if (close(fd) != 0 || !written) {
        // A part of an archive would only be refused at the next open.
        std::filesystem::remove(FileName, ec);
        return false;
    }
    // The file is reopened as two descriptors, read-only and read-write, the same way OpenArchive
    // opens it.
    ReadFd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    WriteFd = open(FileName.c_str(), O_RDWR | O_CLOEXEC);
    if (ReadFd < 0 || WriteFd < 0) {
        CloseFd(ReadFd);
        CloseFd(WriteFd);
        return false;
    }
    TotalUsed = 0;
    // A fresh archive has no used entries, so every day of the header's count is free.
    TotalFree = DayCount();
    // With no days stored yet, both ends of the interval are set to the creation moment.
    FirstDay = LastDay = Now();
    ResetState();
    Active = true;
    return true;
}

// The header, then every day block reserved on the disk at once: blocks of
// a fresh allocation read as zeros, and no later write extends the file or
// finds the disk full.
bool TArcManager::WriteNewFile(int fd)
{
    Header.fill(0);
    std::memcpy(&Header[0], Magic, sizeof Magic);
    Header[7] = Version;
    // Byte 6 stays zero from the fill, and HeaderValid requires it to be zero.
    Header[8] = 10;
    Header[9] = RecordSize;
    Put16(&Header[10], ArcSize);
    Put16(&Header[12], HeaderSize);
    if (!WriteAll(fd, Header.data(), Header.size(), 0))
        return false;
    const std::int64_t blocks = FileBytes(ArcSize) - HeaderSize;
    // The blocks are reserved, not written, so creating even the largest archive costs one
    // allocation call.
    return posix_fallocate(fd, HeaderSize, blocks) == 0;
}

bool TArcManager::HeaderValid(std::int64_t length) const
{
    const int days = DayCount();
    // The length is checked both against the block size and against the header's own day count. A
    // truncated file or one with a stray tail is therefore refused before any block offset can
    // point outside it.
    return length > HeaderSize && (length - HeaderSize) % DayBlockSize == 0
        && Header[6] == 0 && std::memcmp(&Header[0], Magic, sizeof Magic) == 0 && Header[7] == Version
        && Header[9] == RecordSize && days >= 1 && days <= MaxDays && Get16(&Header[12]) == HeaderSize
        && length == FileBytes(days);
}

bool TArcManager::OpenArchive()
{
    std::error_code ec;
    if (Active || !std::filesystem::exists(FileName, ec))
        return false;
    ReadFd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (ReadFd < 0) {
        Report(CaptionOpen, TextNoRead, true);
        return false;
    }
    WriteFd = open(FileName.c_str(), O_RDWR | O_CLOEXEC);
    if (WriteFd < 0) {
        CloseFd(ReadFd);
        Report(CaptionOpen, TextNoWrite, true);
        return false;
    }
    struct stat st {};
    if (fstat(ReadFd, &st) != 0 || !ReadAll(ReadFd, Header.data(), Header.size(), 0) || !HeaderValid(st.st_size)) {
        CloseFd(ReadFd);
        CloseFd(WriteFd);
        return false;
    }
    ResetState();
    Active = true;
    DetectInterval();
    return true;
}

void TArcManager::CloseArchive()
{
    // Records still pending are written before the descriptors close. Without this, the last run
    // would reach only the cache.
    if (Pending.Count > 0)
        FlushCashe();
    Active = false;
    CloseFd(ReadFd);
    CloseFd(WriteFd);
}

void TArcManager::DetectInterval()
{
    TotalUsed = 0;
    // When no entry is used, FirstDay and LastDay both keep entry 0's date.
    FirstDay = LastDay = EntryDate(0);
    bool first = true;
    for (int i = 0; i < DayCount(); ++i) {
        if (!EntryUsed(i))
            continue;
        const TDateTime date = EntryDate(i);
        // The first used entry seeds both bounds, and later entries only widen them.
        FirstDay = first ? date : std::min(FirstDay, date);
        LastDay = first ? date : std::max(LastDay, date);
        first = false;
        ++TotalUsed;
    }
    TotalFree = DayCount() - TotalUsed;
}

std::vector<TDateTime> TArcManager::UsedDays() const
{
    std::vector<TDateTime> days;
    for (int i = 0; Active && i < DayCount(); ++i)
        if (EntryUsed(i))
            days.push_back(EntryDate(i));
    std::sort(days.begin(), days.end());
    return days;
}

int TArcManager::SecondIndex(TDateTime t)
{
    return DaySecondIndex(t);
}

std::int64_t TArcManager::GetFileOffset(int slot, TDateTime t)
{
    return HeaderSize + std::int64_t(slot) * DayBlockSize + std::int64_t(SecondIndex(t)) * RecordSize;
}

int TArcManager::IsDateIsExist(TDateTime t) const
{
    for (int i = 0; Active && i < DayCount(); ++i)
        if (EntryUsed(i) && WholeDay(EntryDate(i)) == WholeDay(t))
            return i;
    return -1;
}

int TArcManager::IsDateInCashe(TDateTime t) const
{
    for (int i = 0; i < CacheSlots; ++i)
        if (Cache[i].Loaded && WholeDay(Cache[i].Date) == WholeDay(t))
            return i;
    return -1;
}

int TArcManager::OldestSlot() const
{
    int free = -1;
    int oldest = 0;
    // The scan stops at the first free entry, so free blocks are filled before any day is
    // overwritten. Only when none is free does the oldest date win.
    for (int i = 0; i < DayCount() && free < 0; ++i) {
        if (!EntryUsed(i))
            free = i;
        else if (EntryDate(i) < EntryDate(oldest))
            oldest = i;
    }
    return free >= 0 ? free : oldest;
}

// A day that leaves the file leaves the cache and the remembered read too,
// so no later read finds its old records.
void TArcManager::ForgetDay(TDateTime day)
{
    const int slot = IsDateInCashe(day);
    if (slot >= 0)
        Cache[slot].Loaded = false;
    LastRead.ForgetDay(day);
    // A pending run on the evicted day is dropped, because its block is about to hold another day.
    if (Pending.Count > 0 && WholeDay(Pending.Day) == WholeDay(day))
        Pending = {};
}

bool TArcManager::WriteHeader()
{
    return WriteAll(WriteFd, Header.data(), Header.size(), 0) && fdatasync(WriteFd) == 0;
}

bool TArcManager::AllocateDay(TDateTime t)
{
    if (!Active)
        return false;
    if (IsDateIsExist(t) >= 0)
        return true;
    const int slot = OldestSlot();
    // The evicted day is forgotten before its block is cleared, so neither the cache nor LastRead
    // can return its records afterwards.
    if (EntryUsed(slot))
        ForgetDay(EntryDate(slot));
    // The block is cleared before the table names the new day, so a process
    // killed in between leaves the old day's entry over an empty block,
    // never the new day over old records.
    static const std::vector<std::uint8_t> zeros(DayBlockSize, 0);
    if (!WriteAll(WriteFd, zeros.data(), zeros.size(), GetFileOffset(slot, 0)))
        return false;
    SetEntry(slot, t);
    // DetectInterval recounts TotalUsed, TotalFree and the interval from the updated table. The
    // header is then written and synced, so the new entry survives a crash.
    DetectInterval();
    return WriteHeader();
}

bool TArcManager::DayNeeded(TDateTime day) const
{
    const double whole = WholeDay(day);
    // These are the days a caller is still using. A pending day must stay cached because its
    // unflushed records exist only in the cache.
    return whole == WholeDay(ReadCursor) || whole == WholeDay(WriteCursor)
        || (Pending.Count > 0 && whole == WholeDay(Pending.Day));
}

int TArcManager::AllocateCashe(TDateTime day)
{
    if (IsDateInCashe(day) >= 0)
        return -1;
    for (int i = 0; i < CacheSlots; ++i)
        if (!Cache[i].Loaded)
            return i;
    // The four loaded slots hold four distinct days, while at most three days can be needed, so
    // this loop normally finds a slot.
    for (int i = 0; i < CacheSlots; ++i)
        if (!DayNeeded(Cache[i].Date))
            return i;
    return -1;
}

int TArcManager::ReadInCashe(TDateTime day)
{
    const int daySlot = IsDateIsExist(day);
    if (daySlot < 0)
        return -1;
    const int cached = IsDateInCashe(day);
    if (cached >= 0)
        return cached;
    const int slot = AllocateCashe(day);
    if (slot < 0) {
        Report(CaptionCache, TextCacheFull, true);
        return -1;
    }
    TCacheSlot& cache = Cache[slot];
    cache.Date = EntryDate(daySlot);
    // If the read fails, the slot is left unloaded, and any day it held before has already been
    // replaced.
    cache.Loaded = ReadAll(ReadFd, cache.Records.data(), DayBlockSize, GetFileOffset(daySlot, 0));
    return cache.Loaded ? slot : -1;
}

bool TArcManager::FlushCashe()
{
    const int slot = IsDateInCashe(Pending.Day);
    const int daySlot = IsDateIsExist(Pending.Day);
    if (Pending.Count == 0 || slot < 0 || daySlot < 0)
        return false;
    const int first = Pending.FirstSecond;
    // The run covers everything from the earliest to the latest second written. For example,
    // seconds 100 and 105 give 6 records, 48 bytes, at 6416 + daySlot × 691,200 + 800. The seconds
    // in between are rewritten from the cached block unchanged.
    const std::size_t count = static_cast<std::size_t>(Pending.LastSecond - first + 1);
    const std::int64_t offset = HeaderSize + std::int64_t(daySlot) * DayBlockSize + std::int64_t(first) * RecordSize;
    if (!WriteAll(WriteFd, &Cache[slot].Records[first], count * RecordSize, offset))
        return false;
    // If the write fails, Count stays as it was, so the same run is retried on the next SetData or
    // on closing.
    Pending.Count = 0;
    return true;
}

// t's day in the cache, added to the file first when it is new there.
bool TArcManager::CacheDay(TDateTime t)
{
    if (IsDateInCashe(t) >= 0)
        return true;
    // A day that is new to the file gets its block first, and ReadInCashe then loads that freshly
    // zeroed block.
    if (IsDateIsExist(t) < 0 && !AllocateDay(t)) {
        Report(CaptionError, TextCannotAddDay, true);
        return false;
    }
    if (ReadInCashe(t) < 0) {
        Report(CaptionError, TextCannotCache, true);
        return false;
    }
    return true;
}

bool TArcManager::SetData(TDateTime t, const TArcRecord& record)
{
    if (!Active) {
        Report(CaptionError, TextNotOpen, true);
        return false;
    }
    if (WholeDay(t) != WholeDay(WriteCursor)) {
        Report(CaptionSetData, TextOtherDay, true);
        return false;
    }
    const bool sameRun = Pending.Count > 0 && WholeDay(Pending.Day) == WholeDay(t);
    // A run that cannot reach the file stays pending: it is not given up for
    // the new record.
    if (Pending.Count > 0 && (!sameRun || Pending.Count > FlushInterval) && !FlushCashe())
        return false;
    if (!CacheDay(t))
        return false;
    const int second = SecondIndex(t);
    if (Pending.Count == 0) {
        Pending = {1, t, second, second};
    } else {
        ++Pending.Count;
        Pending.FirstSecond = std::min(Pending.FirstSecond, second);
        Pending.LastSecond = std::max(Pending.LastSecond, second);
    }
    // LastRead is updated before the cache, so a repeated read of the same moment returns the new
    // record and not the remembered one.
    LastRead.Written(t, record);
    // CacheDay has just made sure t's day is cached, so the lookup cannot return -1 here.
    Cache[IsDateInCashe(t)].Records[second] = record;
    return true;
}

bool TArcManager::GetData(TDateTime t, TArcRecord& record)
{
    // The record is zeroed first, so a failed read leaves all channels at zero and status 0.
    record = {};
    if (!Active)
        return false;
    if (LastRead.Take(t, record))
        return true;
    int slot = IsDateInCashe(t);
    if (slot < 0)
        slot = ReadInCashe(t);
    if (slot < 0)
        return false;
    record = Cache[slot].Records[SecondIndex(t)];
    LastRead.Keep(t, record);
    return true;
}

void TArcManager::ReCalcData(TCalcedArcRecord* out, const TArcRecord& record) const
{
    if (!out)
        return;
    // A record with status 0 gives zero values whatever the offsets are, so an unrecorded second
    // never reads as C.
    const bool measured = record.Status != 0;
    out->Value1 = measured ? record.Ch0 * K[0] + C[0] : 0;
    out->Value2 = measured ? record.Ch1 * K[1] + C[1] : 0;
    out->Value3 = measured ? record.Ch2 * K[2] + C[2] : 0;
    out->Status = record.Status;
}

bool TArcManager::GetCalcedData(TDateTime t, TCalcedArcRecord* out)
{
    if (!out)
        return false;
    TArcRecord record;
    const bool found = GetData(t, record);
    // The conversion runs even when the read fails, so out then holds zeros.
    ReCalcData(out, record);
    return found;
}

void TArcManager::SetReadCursor(TDateTime t)
{
    if (t == ReadCursor)
        return;
    ReadCursor = t;
    // A cursor on day zero counts as unset and reads nothing. Otherwise the record goes into Read,
    // which is zeroed when the read fails.
    if (WholeDay(t) != 0)
        GetData(t, Read);
}

void TArcManager::SetWriteCursor(TDateTime t)
{
    if (t == WriteCursor)
        return;
    WriteCursor = t;
    // A new cursor or a changed channel value clears Writed, so the next SetWrited(true) stores
    // the current values once again.
    Writed = false;
}

void TArcManager::SetWrCh0(std::uint16_t value)
{
    if (value != WrCh0)
        Writed = false;
    WrCh0 = value;
}

void TArcManager::SetWrCh1(std::int32_t value)
{
    if (value != WrCh1)
        Writed = false;
    WrCh1 = value;
}

void TArcManager::SetWrCh2(std::int32_t value)
{
    if (value != WrCh2)
        Writed = false;
    WrCh2 = value;
}

void TArcManager::SetWrited(bool writed)
{
    if (!writed)
        return;
    if (!Active) {
        Report(CaptionError, TextClosedWrite, true);
        return;
    }
    // Writed stays true after a successful store, so repeated calls with unchanged values write
    // nothing.
    if (Writed)
        return;
    if (WholeDay(WriteCursor) == 0) {
        Report(CaptionError, TextNoCursor, true);
        return;
    }
    // Channels 1 and 2 are cut to their low 16 bits. For example, 70000 is stored as 4464.
    const TArcRecord record{WrCh0, static_cast<std::uint16_t>(WrCh1), static_cast<std::uint16_t>(WrCh2), 1, 0};
    // Writed only becomes true when SetData succeeds, so a refused write is retried on the next
    // call.
    Writed = SetData(WriteCursor, record);
}
