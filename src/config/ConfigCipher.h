#pragma once
#include "config/Cp1251.h"

#include <string>

// The stored form of the database password in the INI file. It keeps the
// password out of plain sight only: the text carries everything needed to
// decode it, and every encryption draws fresh random numbers, so the same
// password gives a different text each time. The cipher works on
// Windows-1251 bytes, so that texts stored on Windows decode here and back.
//
// Stored text for n password bytes, 50 + 4n characters: the filler byte, the
// 16 seed bytes, then per byte a selector and an index (each byte as two hex
// digits, written through the alphabet), then the 16-character alphabet.

// UTF-8 in. Throws EConvertError for invalid UTF-8 or a character without a
// Windows-1251 form: such a password could never be stored faithfully.
std::string EncryptPassword(const std::string& plain);
// UTF-8 out. Throws EConvertError for a text the cipher cannot have made:
// cut short, padded, with foreign characters or a broken alphabet.
std::string DecryptPassword(const std::string& stored);

// The same on Windows-1251 bytes.
std::string EncryptAnsi(const std::string& bytes);
std::string DecryptAnsi(const std::string& stored);

// A normally distributed byte (mean 128, deviation 43) by the polar method,
// truncated toward zero and clamped to 0..255.
int RandomByte();
