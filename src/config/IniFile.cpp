/*
 * Holds an INI file as a list of lines, each with its text and its own line ending, plus any UTF-8
 * byte order mark, so that a save reproduces every line it did not change. The constructor loads
 * the file once. Reads search the first section and the first key whose names match regardless of
 * case. Writes edit a key's line in place or insert a new one, adding the section if needed.
 * Nothing reaches the disk until UpdateFile, which writes the whole content to a temporary file
 * beside the target and renames it over, and which refuses when the file existed but could not be
 * read.
 */
#include "config/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string utf8Bom = "\xEF\xBB\xBF";

std::string Trimmed(const std::string& s)
{
    // Only spaces and tabs are trimmed; the constructor has already removed "\r".
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    // Case-insensitive, so "mysql" finds the "MySQL" section; names of different lengths never
    // match.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "[name]" gives the name; any other line gives nothing.
std::optional<std::string> SectionName(const std::string& line)
{
    const std::string t = Trimmed(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    // Text after the closing bracket is ignored: "[ Main ] ; x" gives "Main", while "[Main"
    // without a bracket gives nothing.
    const auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trimmed(t.substr(1, close - 1));
}

struct TKeyLine {
    std::string Key;
    std::string Value;
};

std::optional<TKeyLine> KeyLine(const std::string& line)
{
    // The split is at the first '=', so a value may contain '=': "Key = a=b" gives key "Key" and
    // value "a=b".
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    TKeyLine k{Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1))};
    if (k.Key.empty())
        return std::nullopt;
    return k;
}

std::string Unquoted(const std::string& value)
{
    // Only one matching pair of quotes is stripped: 'abc' gives abc, while a value opened and
    // closed by different quotes, or a lone quote, stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::optional<int> ParseInteger(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int base = 10;
    // The prefix needs at least one digit after it: "0x" alone is read as decimal, stops at 'x'
    // and is refused below.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    std::uint64_t magnitude = 0;
    const auto [stop, ec] = std::from_chars(p, end, magnitude, base);
    // Parsing into an unsigned value rejects a second sign, and stop != end refuses trailing text
    // such as "12abc".
    if (p == end || ec != std::errc{} || stop != end)
        return std::nullopt;
    std::int64_t value = 0;
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern, 0xFFFFFFFF being -1.
        if (magnitude > 0xFFFFFFFFu)
            return std::nullopt;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else {
        // The magnitude may reach 2147483648 only so that "-2147483648" fits; without a minus it
        // fails the range check below.
        if (magnitude > 0x80000000u)
            return std::nullopt;
        value = static_cast<std::int64_t>(magnitude);
    }
    // "-0x10" gives -16.
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

enum class TReadState { Read, Missing, Failed };

TReadState ReadWholeFile(const fs::path& path, std::string& content)
{
    // Non-blocking, so that a FIFO in the file's place cannot hang the start.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a missing file counts as Missing. The constructor treats it as empty and the first save
    // creates it; any other error marks the file unreadable.
    if (fd < 0)
        return errno == ENOENT ? TReadState::Missing : TReadState::Failed;
    struct stat info {};
    // A directory or a FIFO is refused before any read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return TReadState::Failed;
    }
    char buffer[8192];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return TReadState::Failed;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return TReadState::Read;
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error)
{
    throw EIniFileError(what + " " + path.string() + ": " + std::strerror(error));
}

void WriteAll(int fd, const std::string& data, const fs::path& path)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so the loop resumes at the first byte not yet
        // written.
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("cannot write", path, errno);
        done += static_cast<std::size_t>(n);
    }
}

// The rename itself is durable only once the folder is flushed; a failure
// here leaves a complete file, so it is not reported.
void SyncFolder(const fs::path& folder)
{
    // A bare file name has an empty parent, meaning the current folder.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Writes `content` to a fresh temporary file beside `target` and returns its
// name; the file keeps the old file's permissions, else only the owner may
// read it, since it holds the database password.
fs::path WriteTemporary(const fs::path& target, const std::string& content)
{
    // The temporary lives in the target's folder so that rename stays on one file system and
    // replaces the target in one step.
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"))
                           .string();
    // mkostemp replaces XXXXXX with a unique suffix and creates the file readable by the owner
    // alone; the fchmod below copies the target's mode when a target exists.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        Fail("cannot create a temporary file for", target, errno);
    const fs::path temporary = name;
    try {
        struct stat old {};
        if (stat(target.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0)
            Fail("cannot set the permissions of", temporary, errno);
        WriteAll(fd, content, temporary);
        if (fsync(fd) != 0)
            Fail("cannot flush", temporary, errno);
    } catch (...) {
        // Any failure removes the half-written temporary before the error goes on.
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    // A failing close is reported as well, and the temporary is removed first.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        Fail("cannot close", temporary, error);
    }
    return temporary;
}

}  // namespace

TIniFile::TIniFile(fs::path fileName)
    : Path(std::move(fileName))
{
    std::string content;
    const TReadState state = ReadWholeFile(Path, content);
    // Only a read failure blocks UpdateFile; a missing file gives no lines.
    Unreadable = state == TReadState::Failed;
    if (state != TReadState::Read)
        return;
    // The mark is held apart and put back by Content, so it never becomes part of the first line's
    // text.
    if (content.compare(0, utf8Bom.size(), utf8Bom) == 0) {
        ByteOrderMark = utf8Bom;
        content.erase(0, utf8Bom.size());
    }
    std::size_t start = 0;
    while (start < content.size()) {
        const auto nl = content.find('\n', start);
        TLine line;
        // "a\r\nb" gives line "a" with end "\r\n" and line "b" with no end; a trailing "\n" adds
        // no empty line.
        line.Text = content.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl != std::string::npos) {
            line.End = "\n";
            if (!line.Text.empty() && line.Text.back() == '\r') {
                line.Text.pop_back();
                line.End = "\r\n";
            }
        }
        Lines.push_back(std::move(line));
        start = nl == std::string::npos ? content.size() : nl + 1;
    }
}

std::optional<std::size_t> TIniFile::FindSection(const std::string& section) const
{
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const auto name = SectionName(Lines[i].Text);
        // The first matching header wins; a repeated section is never reached.
        if (name && SameName(*name, section))
            return i;
    }
    return std::nullopt;
}

std::size_t TIniFile::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    // A section runs up to the next header or the end of the file.
    while (i < Lines.size() && !SectionName(Lines[i].Text))
        ++i;
    return i;
}

std::optional<std::size_t> TIniFile::FindKey(const std::string& section,
                                             const std::string& key) const
{
    const auto header = FindSection(section);
    if (!header)
        return std::nullopt;
    const std::size_t end = SectionEnd(*header);
    // Lines before the first header belong to no section and are never found.
    for (std::size_t i = *header + 1; i < end; ++i) {
        const auto k = KeyLine(Lines[i].Text);
        if (k && SameName(k->Key, key))
            return i;
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const
{
    const auto i = FindKey(section, key);
    // A key present with an empty value returns "", not def.
    return i ? Unquoted(KeyLine(Lines[*i].Text)->Value) : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    const auto i = FindKey(section, key);
    if (!i)
        return def;
    // A value that is no number, such as "yes", gives def just as a missing key does.
    return ParseInteger(Unquoted(KeyLine(Lines[*i].Text)->Value)).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Any non-zero integer reads as true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::string TIniFile::LineEnd() const
{
    // The first line ending in the file is reused for new lines, so a CRLF file stays CRLF; a file
    // with no ending gets "\n".
    for (const auto& line : Lines)
        if (!line.End.empty())
            return line.End;
    return "\n";
}

std::size_t TIniFile::InsertLine(std::size_t at, std::string text)
{
    const std::string end = LineEnd();
    // The last line of a file may have no ending; it gets one so that the inserted line does not
    // join it.
    if (at > 0 && Lines[at - 1].End.empty())
        Lines[at - 1].End = end;
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), TLine{std::move(text), end});
    return at + 1;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value)
{
    // A line break in any of them would split the written line in two when saved.
    if ((section + key + value).find_first_of("\r\n") != std::string::npos)
        throw EIniFileError("line break in the value of " + key + " in " + Path.string());
    if (const auto i = FindKey(section, key)) {
        // The key keeps its spelling; only the value changes.
        Lines[*i].Text = KeyLine(Lines[*i].Text)->Key + "=" + value;
        return;
    }
    auto header = FindSection(section);
    if (!header) {
        // A missing section is appended at the end of the file.
        header = Lines.size();
        InsertLine(Lines.size(), "[" + section + "]");
    }
    // A new key goes after the section's last non-blank line, before the blank
    // lines that part it from the next section.
    std::size_t at = SectionEnd(*header);
    while (at > *header + 1 && Trimmed(Lines[at - 1].Text).empty())
        --at;
    InsertLine(at, key + "=" + value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Content() const
{
    std::string content = ByteOrderMark;
    for (const auto& line : Lines)
        content += line.Text + line.End;
    return content;
}

void TIniFile::UpdateFile() const
{
    // Saving a file that could not be read would replace it with only the keys written since, so
    // it is refused.
    if (Unreadable)
        throw EIniFileError("cannot read " + Path.string() +
                            ", so it is not replaced (its keys would be lost)");
    fs::path target = Path;
    std::error_code ec;
    // A linked INI file is updated where it lives, the link kept.
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(Path, ec);
        if (ec)
            throw EIniFileError("cannot follow the link " + Path.string() + ": " + ec.message());
    }
    const fs::path temporary = WriteTemporary(target, Content());
    // rename replaces the target in one step, so a reader sees either the old file or the new one.
    // On failure the temporary is removed.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        Fail("cannot replace", target, error);
    }
    // Runs only after a successful rename, so that the new directory entry reaches the disk.
    SyncFolder(target.parent_path());
}
