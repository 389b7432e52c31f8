#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A save that could not be made; the file on disk is left as it was.
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Windows-style INI file, held line by line. Section and key names match
// without regard to letter case; of duplicate keys the first one counts and is
// the one replaced. Writing a key changes that one line (or adds one) and keeps
// every other line byte for byte, so comments, unknown keys and odd lines of
// the operator's survive a save. Nothing reaches the disk before UpdateFile.
class TIniFile {
public:
    // A missing or unreadable file reads as empty.
    explicit TIniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return Path; }

    // Surrounding blanks and one pair of enclosing quotes are dropped.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal, or hexadecimal after "0x"; anything else, or a value beyond 32
    // bits, reads as `def`.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // An integer, any non-zero value meaning true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // Throws EIniFileError for a line break in the key or value, which would
    // split the line.
    // The file exists but could not be read (no access, not a regular file):
    // every key reads as its default, and the file is never replaced.
    bool Failed() const { return Unreadable; }

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Replaces the file with the lines held: a temporary file in the same
    // folder is written, flushed to disk and renamed over the old one, so a
    // crash leaves the old file or the new one, never a part. A file that
    // exists but could not be read is not replaced. Throws EIniFileError.
    void UpdateFile() const;

private:
    struct TLine {
        std::string Text;
        std::string End;  // "\r\n", "\n", or "" for a last line without one
    };

    std::optional<std::size_t> FindSection(const std::string& section) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(const std::string& section, const std::string& key) const;
    std::size_t InsertLine(std::size_t at, std::string text);
    std::string LineEnd() const;
    std::string Content() const;

    std::filesystem::path Path;
    std::string ByteOrderMark;
    std::vector<TLine> Lines;
    bool Unreadable = false;
};
