/*
 * Stores and reads time-stamped records kept in INI files. Opening walks RootDir and its day
 * folders in name order and collects, into RecordList, each record time text whose own time maps
 * back to the file it came from. GotoRecordNumber turns a list index into a file through
 * FileNameByTime and into a section through DetectLocalRecordNumber, then reloads every TIniField
 * from that section. Append and GotoRecordNumber set the shared current-record state (CurrentFile,
 * SectionName, LocalRecordNumber, RecordTime) that field reads and WriteField rely on. Each field
 * write reopens the file and saves it at once.
 */
#include "components/Inidataset.h"

#include "config/IniFile.h"
#include "eventlog/OperatorDialogs.h"
#include "eventlog/Utils.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace fs = std::filesystem;

namespace {

const char* const CaptionError = "Error";
const char* const TextNoNames = "Set RootDir and TableName!";
const char* const TextBadRoot = "Invalid RootDir!";
const char* const TextTooManyFields = "Too many fields (at most 50)!";
const char* const CaptionDamaged = "Ошибка";
const char* const TextDamaged = "Файл поврежден!";
const char* const Header = "Header";
const char* const TimeField = "RecordTime";
// Half a second as a fraction of a day, because times are day counts.
constexpr double HalfSecond = 0.5 / 86400;
// The last millisecond of a day as a day fraction, so a day starting at `start` spans up to start
// + DayEnd.
constexpr double DayEnd = (86400 - 0.001) / 86400;

std::string Lower(std::string s)
{
    // Each byte goes through unsigned char, because std::tolower needs a value in that range or
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Used to order keys in SearchKeys and to look up fields in FieldByName.
int CompareIgnoringCase(const std::string& a, const std::string& b)
{
    return Lower(a).compare(Lower(b));
}

std::string RecordKey(int n)
{
    // The same text names both the header key and the record's section, so RecordKey(3) gives "R3"
    // for each.
    return "R" + std::to_string(n);
}

// A file cannot hold more header keys than it has lines of at least four
// bytes ("R0=x"), so a damaged count never runs a search over billions of
// keys.
int RecordCountOf(const TIniFile& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file.FileName(), ec);
    // A 100-byte file gives a bound of 26. A file that cannot be measured gives 0, which reads as
    // an empty file.
    const std::int64_t bound = ec ? 0 : static_cast<std::int64_t>(size / 4) + 1;
    const std::int64_t count = file.ReadInteger(Header, "RecordCount", 0);
    // A negative or missing count becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, bound));
}

bool IsDigits(const std::string& s, std::size_t from, std::size_t count)
{
    // An index past the end returns false instead of reading beyond the string, so short names are
    // simply rejected.
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

bool SamePath(const fs::path& a, const fs::path& b)
{
    // Only the text is normalized and the disk is never touched. Normalizing turns separators into
    // the preferred one, so the "/" joins of FileNameByTime compare equal to paths from directory
    // iteration.
    return a.lexically_normal() == b.lexically_normal();
}

std::vector<fs::directory_entry> SortedEntries(const fs::path& dir)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // An error ends the listing quietly, leaving the entries read so far (none for a missing
    // folder).
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Sorting by file name puts "yyyy_mm_dd" folders and hour-numbered files into time order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool Matches(const std::string& name, const std::string& prefix, const std::string& ext)
{
    // The size test keeps prefix and extension from overlapping. Prefix "T" matches both "T14.TRD"
    // and "T214.TRD", so LoadFile has to check each record's file again.
    return name.size() >= prefix.size() + ext.size() && name.compare(0, prefix.size(), prefix) == 0
        && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

TIniField::TIniField(TIniDataSet& owner, std::string name) : Owner(owner), Name(std::move(name)) {}

bool TIniField::SetString(const std::string& value)
{
    // The cache changes only after the file write succeeds, so the cache and the file stay in
    // step.
    if (!Owner.CurrentFile || !Owner.WriteField(Name, value))
        return false;
    Value = value;
    return true;
}

void TIniField::Load(const TIniFile& file)
{
    // The time field is not stored in the section but in the Header key, so it shows the current
    // record's time instead.
    Value = Lower(Name) == Lower(TimeField) ? FloatToText(Owner.RecordTime)
                                            : file.ReadString(Owner.SectionName, Name, "");
}

bool TIniField::Refresh()
{
    if (!Owner.CurrentFile)
        return false;
    // A fresh read each time, so changes saved by others are picked up.
    Load(TIniFile(*Owner.CurrentFile));
    return true;
}

double TIniField::GetAsFloat() const
{
    // An empty or unreadable text gives 0.
    return TIniDataSet::StringToDouble(Value);
}

bool TIniField::SetAsFloat(double x)
{
    return SetString(FormatDecimals(x, 7));
}

int TIniField::GetAsInteger() const
{
    const double x = std::trunc(GetAsFloat());
    // Truncates toward zero and clamps to int. For example, "3,9" gives 3, "1e12" gives
    // 2147483647, and NaN or infinity gives 0.
    return std::isfinite(x) ? static_cast<int>(std::clamp(x, -2147483648.0, 2147483647.0)) : 0;
}

bool TIniField::SetAsInteger(int n)
{
    return SetString(std::to_string(n));
}

bool TIniField::GetAsBool() const
{
    // "0.5" truncates to 0, so it reads as false.
    return GetAsInteger() != 0;
}

bool TIniField::SetAsBool(bool b)
{
    return SetString(b ? "1" : "0");
}

TDateTime TIniField::GetAsDateTime() const
{
    return GetAsFloat();
}

void TIniField::SetAsDateTime(TDateTime t)
{
    Value = FloatToText(t);
}

TIniDataSet::TIniDataSet() = default;

TIniDataSet::~TIniDataSet()
{
    Close();
}

void TIniDataSet::SetActive(bool active)
{
    // Nothing happens when the state does not change. If Open fails, Active stays false.
    if (active == Active)
        return;
    if (active)
        Open();
    else
        Close();
}

void TIniDataSet::Open()
{
    if (RootDir.empty() || TableName.empty()) {
        OperatorDialogs().Error(CaptionError, TextNoNames);
        return;
    }
    std::error_code ec;
    // A failure to create the folder is ignored here; is_directory then decides.
    fs::create_directories(RootDir, ec);
    if (!fs::is_directory(RootDir, ec)) {
        OperatorDialogs().Error(CaptionError, TextBadRoot);
        return;
    }
    // Set before loading because GotoRecordNumber, called through First, refuses to run on a
    // closed set.
    Active = true;
    CreateFields();
    ReloadRecordList(RootDir, true);
    // With no records this returns false and leaves CurrentFile unset.
    First();
}

void TIniDataSet::Close()
{
    Active = false;
    // FieldList is kept, so reopening builds the same fields again.
    CurrentFile.reset();
    RecordList.clear();
    RecordNumber = 0;
    RecordTime = 0;
    Fields.clear();
}

void TIniDataSet::CreateFields()
{
    // Rebuilding destroys the old fields, so any pointer FieldByName returned before is no longer
    // valid.
    Fields.clear();
    for (const auto& name : FieldList)
        Fields.push_back(std::make_unique<TIniField>(*this, name));
}

void TIniDataSet::SetFieldList(const std::vector<std::string>& names)
{
    if (names.size() > MaxFields) {
        OperatorDialogs().Error(CaptionError, TextTooManyFields);
        return;
    }
    FieldList = names;
    // While closed, the list is only stored, and Open creates the fields from it.
    if (!Active)
        return;
    CreateFields();
    ReloadRecord();
}

std::string TIniDataSet::FolderNameByTime(TDateTime t) const
{
    // With DayToDir off, every file sits directly in RootDir. Day folders carry FileExt as well.
    return DayToDir ? RootDir + "/" + FormatDateTime("yyyy_mm_dd", t) + FileExt : RootDir;
}

std::string TIniDataSet::FileNameByTime(TDateTime t) const
{
    // With HourToFile on, the hour is inserted between TableName and FileExt.
    return FolderNameByTime(t) + "/" + TableName + (HourToFile ? FormatDateTime("hh", t) : "") + FileExt;
}

double TIniDataSet::StringToDouble(const std::string& text)
{
    if (text.empty())
        return 0;
    double value = 0;
    // The first attempt uses the text as given. On failure the first point becomes a comma, or
    // else the first comma becomes a point, and the text is parsed once more. So "45000,25" and
    // "45000.25" both parse whichever separator TextToFloat expects.
    if (TextToFloat(text, value))
        return value;
    std::string other = text;
    const auto point = other.find('.');
    const auto comma = other.find(',');
    if (point != std::string::npos)
        other[point] = ',';
    else if (comma != std::string::npos)
        other[comma] = '.';
    else
        return 0;
    return TextToFloat(other, value) ? value : 0;
}

bool TIniDataSet::InRange(TDateTime t) const
{
    // Each bound is widened by half a second, so a time within half a second outside the range
    // still counts as inside.
    return !RangeIsOn || (t >= RangeMin - HalfSecond && t <= RangeMax + HalfSecond);
}

// A day folder "yyyy_mm_dd.TRD" with the range on: searched only when its
// day meets the range; a name that carries no date is passed over.
bool TIniDataSet::FolderInRange(const std::string& name) const
{
    if (!RangeIsOn)
        return true;
    // "yyyy_mm_dd" followed by a four-character extension such as ".TRD" has 14 characters, so the
    // name must be longer than 13.
    if (name.size() <= 13 || !IsDigits(name, 0, 4) || !IsDigits(name, 5, 2) || !IsDigits(name, 8, 2))
        return false;
    const int month = std::stoi(name.substr(5, 2));
    const int day = std::stoi(name.substr(8, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    const TDateTime start = EncodeDateTime({std::stoi(name.substr(0, 4)), month, day});
    // The folder's day [start, start + DayEnd] must meet [RangeMin, RangeMax]. For example, a
    // range starting at noon still keeps that day's folder.
    return start + DayEnd >= RangeMin && start <= RangeMax;
}

void TIniDataSet::ReloadRecordList(const fs::path& dir, bool clear)
{
    // Only the top call clears the list and follows folders. Nested calls pass false, so the walk
    // goes one level deep, and files in RootDir itself are loaded too.
    if (clear)
        RecordList.clear();
    std::error_code ec;
    for (const auto& entry : SortedEntries(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(ec)) {
            if (clear && Matches(name, "", FileExt) && FolderInRange(name))
                ReloadRecordList(entry.path(), false);
        } else if (Matches(name, TableName, FileExt)) {
            LoadFile(entry.path());
        }
    }
}

void TIniDataSet::LoadFile(const fs::path& file)
{
    const TIniFile ini(file);
    const int count = RecordCountOf(ini);
    for (int n = 0; n < count; ++n) {
        const std::string text = ini.ReadString(Header, RecordKey(n), "");
        // Missing keys are skipped, so gaps in the numbering do no harm.
        if (text.empty())
            continue;
        const double t = StringToDouble(text);
        // t > 0 drops texts that do not parse. The path test keeps only records whose time maps to
        // this very file, so a time at hour 14 belongs to "T14.TRD" and never to "T214.TRD".
        if (t > 0 && InRange(t) && SamePath(FileNameByTime(t), file))
            RecordList.push_back(text);
    }
}

bool TIniDataSet::Append(TDateTime t)
{
    if (!Active || !InRange(t))
        return false;
    const std::string text = FloatToText(t);
    // Duplicates are found by exact text, because FloatToText produces the same text for equal
    // times.
    if (!AppendMode && std::find(RecordList.begin(), RecordList.end(), text) != RecordList.end())
        return false;
    // The folder and file follow the time as it will be read back.
    const TDateTime time = StringToDouble(text);
    std::error_code ec;
    fs::create_directories(FolderNameByTime(time), ec);
    if (ec)
        return false;
    const fs::path file = FileNameByTime(time);
    TIniFile ini(file);
    // The new record takes the next number after the file's count.
    const int n = RecordCountOf(ini);
    const std::string section = RecordKey(n);
    try {
        ini.WriteInteger(Header, "RecordCount", n + 1);
        ini.WriteString(Header, section, text);
        // Starts at 1 because FieldList[0] names the record time, which lives in the Header rather
        // than in the section.
        for (std::size_t i = 1; i < FieldList.size(); ++i)
            ini.WriteString(section, FieldList[i], "");
        ini.UpdateFile();
    } catch (const EIniFileError&) {
        return false;
    }
    CurrentFile = file;
    LocalRecordCount = n + 1;
    LocalRecordNumber = n;
    SectionName = section;
    RecordTime = time;
    // Appended records go to the end of the list whatever their time, until the next opening sorts
    // them by file.
    RecordNumber = static_cast<int>(RecordList.size());
    RecordList.push_back(text);
    // Loads from the INI object already in memory, so the file is not read again.
    RefreshFields(ini);
    return true;
}

bool TIniDataSet::GotoRecordNumber(int k)
{
    // k = -1 (from Last on an empty set) or k past the end is refused, and RecordNumber keeps its
    // value.
    if (!Active || RecordList.empty() || k < 0 || k >= GetRecordCount())
        return false;
    RecordTime = StringToDouble(RecordList[static_cast<std::size_t>(k)]);
    RecordNumber = k;
    std::error_code ec;
    // The record's folder is created again if it has been removed.
    fs::create_directories(FolderNameByTime(RecordTime), ec);
    if (ec)
        return false;
    CurrentFile = FileNameByTime(RecordTime);
    const TIniFile ini(*CurrentFile);
    LocalRecordCount = RecordCountOf(ini);
    LocalRecordNumber = DetectLocalRecordNumber(ini);
    // When the record is not found, LocalRecordNumber is -1 and the section becomes "R-1". Fields
    // then load nothing, and WriteField refuses to write.
    SectionName = RecordKey(LocalRecordNumber);
    RefreshFields(ini);
    return true;
}

bool TIniDataSet::First()
{
    return GotoRecordNumber(0);
}

bool TIniDataSet::Last()
{
    return GotoRecordNumber(GetRecordCount() - 1);
}

bool TIniDataSet::Next()
{
    return GotoRecordNumber(RecordNumber + 1);
}

bool TIniDataSet::Prior()
{
    return GotoRecordNumber(RecordNumber - 1);
}

int TIniDataSet::DetectLocalRecordNumber(const TIniFile& file) const
{
    const int count = RecordCountOf(file);
    if (count < 1)
        return -1;
    // RecordNumber has already been checked as a valid index by GotoRecordNumber.
    const std::string& x = RecordList[static_cast<std::size_t>(RecordNumber)];
    const std::string first = file.ReadString(Header, "R0", "");
    if (first.empty())
        return -1;
    if (first == x)
        return 0;
    const auto key = [&](int n) { return file.ReadString(Header, RecordKey(n), ""); };
    if (!RangeIsOn) {
        const auto at = std::find(RecordList.begin(), RecordList.end(), first);
        // Without a range a file's records are loaded together in key order, so the offset from
        // the file's R0 gives the local number. For example, R0 at index 10 and RecordNumber 13
        // give n = 3, which counts only if key R3 equals x.
        const int n = RecordNumber - static_cast<int>(at - RecordList.begin());
        // Records appended after others were loaded sit elsewhere in the
        // list: the key itself decides.
        if (at != RecordList.end() && n >= 0 && n < count && key(n) == x)
            return n;
    } else {
        // With a range a file may be partly loaded, so offsets cannot be trusted. The last key
        // comes first, being where Append puts new records; a binary search follows, and a linear
        // scan is the last resort.
        if (key(count - 1) == x)
            return count - 1;
        const int found = SearchKeys(file, count, x);
        if (found != -2)
            return found;
    }
    for (int n = 0; n < count; ++n)
        if (key(n) == x)
            return n;
    return -1;
}

// Binary search of the header keys for x: the key's number, -1 for a damaged
// file (shown to the operator), -2 when x is not found this way.
int TIniDataSet::SearchKeys(const TIniFile& file, int count, const std::string& x) const
{
    // Works only when the keys rise in the same case-insensitive text order used here; otherwise
    // it may return -2 and the caller scans. Tracing count 5 with x at R4: mid 2 sets low = 2, mid
    // 3 sets low = 3, the loop stops at 4 - 3 = 1, and the end check finds 4.
    int low = 0;
    int high = count - 1;
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        const std::string key = file.ReadString(Header, RecordKey(mid), "");
        if (key.empty()) {
            OperatorDialogs().Error(CaptionDamaged, TextDamaged);
            return -1;
        }
        const int order = CompareIgnoringCase(x, key);
        if (order == 0)
            return mid;
        (order > 0 ? low : high) = mid;
    }
    // The loop leaves low and high adjacent, or equal when count is 1, so both ends are checked
    // directly.
    for (int n : {low, high})
        if (CompareIgnoringCase(file.ReadString(Header, RecordKey(n), ""), x) == 0)
            return n;
    return -2;
}

bool TIniDataSet::SetRange(TDateTime min, TDateTime max)
{
    RangeMin = min;
    RangeMax = max;
    RangeIsOn = true;
    // Closing first makes the next call really reopen, so the records reload within the range and
    // the set opens even if it was closed.
    SetActive(false);
    SetActive(true);
    return true;
}

bool TIniDataSet::CancelRange()
{
    RangeIsOn = false;
    SetActive(false);
    SetActive(true);
    return true;
}

void TIniDataSet::RefreshFields(const TIniFile& file)
{
    for (auto& field : Fields)
        field->Load(file);
}

bool TIniDataSet::ReloadRecord()
{
    if (!CurrentFile)
        return false;
    RefreshFields(TIniFile(*CurrentFile));
    return true;
}

bool TIniDataSet::Delete() const
{
    return Active && !RecordList.empty();
}

TIniField* TIniDataSet::FieldByName(const std::string& name)
{
    // The first field whose name matches regardless of case. Returns nullptr after Close, because
    // Fields is then empty.
    for (auto& field : Fields)
        if (CompareIgnoringCase(field->GetFieldName(), name) == 0)
            return field.get();
    return nullptr;
}

bool TIniDataSet::SetFieldValByName(const std::string& name, const std::string& value)
{
    TIniField* field = FieldByName(name);
    return field && field->SetString(value);
}

std::string TIniDataSet::GetFieldValByName(const std::string& name)
{
    TIniField* field = FieldByName(name);
    // An unknown name and an empty value both give "".
    return field ? field->GetString() : std::string();
}

// Read, changed and saved at once, so that a program sharing the file loses
// none of its own changes.
bool TIniDataSet::WriteField(const std::string& name, const std::string& value)
{
    // A record that its file does not list has no section to write into.
    if (LocalRecordNumber < 0)
        return false;
    try {
        // CurrentFile is always set here, because SetString checks for it before calling.
        TIniFile ini(*CurrentFile);
        // SectionName was set by the last Append or GotoRecordNumber.
        ini.WriteString(SectionName, name, value);
        ini.UpdateFile();
        return true;
    } catch (const EIniFileError&) {
        return false;
    }
}
