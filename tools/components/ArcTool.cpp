// vireya-arc: makes, fills and reads daily archive files from the shell.
#include "components/Arcmanager.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Usage goes to standard output for --help and to standard error after a refused command line.
const char* const Usage =
    "usage: vireya-arc create FILE DAYS     make an archive of DAYS days (2 to 366)\n"
    "       vireya-arc append FILE          write the records read from standard input\n"
    "       vireya-arc dump FILE FROM TO    print the records from FROM to TO\n"
    "       vireya-arc days FILE            print the days the archive holds, oldest first\n"
    "Records are lines 'yyyy-mm-dd hh:nn:ss,ch0,ch1,ch2', channels 0 to 65535;\n"
    "FROM and TO are moments 'yyyy-mm-dd hh:nn:ss'. Appended records are written\n"
    "with status 1; dump prints every record with a non-zero status, in time order.\n";

// Dump prints moments with the same pattern that ParseMoment accepts, so its output lines can be
// fed back to append.
const char* const MomentPattern = "yyyy-mm-dd hh:nn:ss";

// Exit codes: 0 for success, 1 when the archive or the output fails, and 2 for a refused command
// line.
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadCommandLine = 2;

// The archive's problems, as lines on standard error.
void PrintProblem(const TArcProblem& problem)
{
    std::string line = problem.Text;
    // Each "\n\r" pair becomes a space so that a problem prints as one line; for example, "a\n\rb"
    // becomes "a b".
    for (auto at = line.find("\n\r"); at != std::string::npos; at = line.find("\n\r", at))
        line.replace(at, 2, " ");
    std::cerr << "vireya-arc: " << problem.Caption << ": " << line << "\n";
}

// The whole text must be a decimal number within [min, max]; "12x" fails because from_chars stops
// before the x.
bool ParseNumber(const std::string& text, long long min, long long max, long long& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value >= min && value <= max;
}

// A moment written exactly as "yyyy-mm-dd hh:nn:ss", every field in range.
std::optional<TDateTime> ParseMoment(const std::string& text)
{
    TDateTimeParts p;
    int used = 0;
    // %n records how many characters were used, so trailing text fails the length check; the field
    // widths cap each number.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &p.Year, &p.Month, &p.Day, &p.Hour, &p.Minute,
                    &p.Second, &used) != 6
        || used != static_cast<int>(text.size()) || p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Hour > 23
        || p.Minute > 59 || p.Second > 59)
        return std::nullopt;
    const TDateTime t = EncodeDateTime(p);
    // The round trip also rejects unpadded fields: "2013-4-01" scans correctly but formats as
    // "2013-04-01".
    if (FormatDateTime(MomentPattern, t) != text)
        return std::nullopt;  // 31 April and the like
    return t;
}

struct TLineRecord {
    TDateTime Time = 0;
    TArcRecord Record;
};

// A line needs exactly four comma-separated parts, for example "2013-12-10 14:03:07,1,2,3"; the
// record gets status 1 and 0 in its last field.
std::optional<TLineRecord> ParseRecord(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(line.substr(start, comma - start));
    parts.push_back(line.substr(start));
    if (parts.size() != 4)
        return std::nullopt;
    const auto time = ParseMoment(parts[0]);
    // Channels are parsed wide and checked against 0 to 65535, so the casts to uint16 below are
    // exact.
    long long ch[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!ParseNumber(parts[i + 1], 0, 65535, ch[i]))
            return std::nullopt;
    if (!time)
        return std::nullopt;
    return TLineRecord{*time, {static_cast<std::uint16_t>(ch[0]), static_cast<std::uint16_t>(ch[1]),
                               static_cast<std::uint16_t>(ch[2]), 1, 0}};
}

// A missing path is reported here before the manager is made active; the result is whatever
// activation achieved.
bool OpenExisting(TArcManager& arc, const std::string& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::cerr << "vireya-arc: " << file << ": no such archive\n";
        return false;
    }
    arc.SetFileName(file);
    arc.SetActive(true);
    return arc.GetActive();
}

// An existing path is refused, so create never overwrites; the size is set before activation.
int Create(const std::string& file, int days)
{
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::cerr << "vireya-arc: " << file << " exists; it is not replaced\n";
        return Failed;
    }
    TArcManager arc{PrintProblem};
    arc.SetFileName(file);
    arc.SetArcSize(days);
    arc.SetActive(true);
    return arc.GetActive() ? Done : Failed;
}

int Append(const std::string& file)
{
    TArcManager arc{PrintProblem};
    if (!OpenExisting(arc, file))
        return Failed;
    std::string line;
    // The count includes blank lines, so an error names the line's real position in the input.
    for (int number = 1; std::getline(std::cin, line); ++number) {
        // A trailing CR is dropped, so CRLF input parses the same as LF input.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const auto record = ParseRecord(line);
        if (!record) {
            std::cerr << "vireya-arc: line " << number << ": not 'yyyy-mm-dd hh:nn:ss,ch0,ch1,ch2': " << line
                      << "\n";
            // Processing stops at the first bad line; records before it have already been written.
            return Failed;
        }
        // The write cursor is moved only when a record falls on a day other than the cursor's.
        if (WholeDay(record->Time) != WholeDay(arc.GetWriteCursor()))
            arc.SetWriteCursor(record->Time);
        if (!arc.SetData(record->Time, record->Record))
            return Failed;
    }
    return Done;
}

int Dump(const std::string& file, TDateTime from, TDateTime to)
{
    TArcManager arc{PrintProblem};
    if (!OpenExisting(arc, file))
        return Failed;
    std::string out;
    // Only the archive's used days between the days of FROM and TO are scanned, one second at a
    // time; the first and last days are cut at the seconds of FROM and TO, both inclusive.
    for (TDateTime day : arc.UsedDays()) {
        day = WholeDay(day);
        if (day < WholeDay(from) || day > WholeDay(to))
            continue;
        const int first = day == WholeDay(from) ? DaySecondIndex(from) : 0;
        const int last = day == WholeDay(to) ? DaySecondIndex(to) : ArchiveSecondsPerDay - 1;
        for (int s = first; s <= last; ++s) {
            // Second s becomes a moment as the day plus s as a fraction of the day.
            const TDateTime t = day + s / double(ArchiveSecondsPerDay);
            TArcRecord r;
            // Seconds that cannot be read and records with status 0 are skipped.
            if (!arc.GetData(t, r) || r.Status == 0)
                continue;
            out += FormatDateTime(MomentPattern, t) + "," + std::to_string(r.Ch0) + "," + std::to_string(r.Ch1)
                + "," + std::to_string(r.Ch2) + "\n";
        }
        // The text is written and cleared after each day, so at most one day's output is held in
        // memory.
        std::cout << out;
        out.clear();
    }
    // A failed flush of standard output makes the exit code 1.
    return std::cout.flush() ? Done : Failed;
}

int Days(const std::string& file)
{
    TArcManager arc{PrintProblem};
    if (!OpenExisting(arc, file))
        return Failed;
    for (TDateTime day : arc.UsedDays())
        std::cout << FormatDateTime("yyyy-mm-dd", day) << "\n";
    return std::cout.flush() ? Done : Failed;
}

int Refuse(const std::string& why)
{
    std::cerr << "vireya-arc: " << why << "\n" << Usage;
    return BadCommandLine;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << Usage;
        return Done;
    }
    if (args.empty())
        return Refuse("no command");
    const std::string& command = args[0];
    // Operand counts include the command word: create FILE DAYS makes 3, dump FILE FROM TO makes
    // 4, and append or days FILE makes 2.
    const std::size_t operands = command == "create" ? 3 : command == "dump" ? 4 : 2;
    if (command != "create" && command != "append" && command != "dump" && command != "days")
        return Refuse("unknown command '" + command + "'");
    if (args.size() != operands)
        return Refuse("wrong number of operands for " + command);
    if (command == "create") {
        long long days = 0;
        if (!ParseNumber(args[2], TArcManager::MinDays, TArcManager::MaxDays, days))
            return Refuse("DAYS must be a whole number from 2 to 366, not '" + args[2] + "'");
        return Create(args[1], static_cast<int>(days));
    }
    if (command == "dump") {
        const auto from = ParseMoment(args[2]);
        const auto to = ParseMoment(args[3]);
        if (!from || !to)
            return Refuse("FROM and TO must be moments 'yyyy-mm-dd hh:nn:ss'");
        // Equal moments are allowed and dump a single second.
        if (*from > *to)
            return Refuse("FROM lies after TO");
        return Dump(args[1], *from, *to);
    }
    // Only append and days are left at this point.
    return command == "append" ? Append(args[1]) : Days(args[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
