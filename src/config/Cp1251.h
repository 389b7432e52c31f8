#pragma once
#include <stdexcept>
#include <string>

// A text that cannot be converted: bad UTF-8, a character without a
// Windows-1251 form, or a stored password too short to decode.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 to Windows-1251 bytes. Throws EConvertError for invalid UTF-8 or a
// character the code page lacks, rather than putting another in its place.
std::string Utf8ToCp1251(const std::string& utf8);

// Windows-1251 bytes to UTF-8. Total: the one byte the code page leaves
// unassigned, 0x98, stands for U+0098 both ways.
std::string Cp1251ToUtf8(const std::string& bytes);
