#pragma once
#include <iosfwd>

// Reads one line from `in` and stores it enciphered as the MySQL password of
// the home folder's INI file, keeping every other line of it. Without a
// terminal the line is read as it comes; on a terminal it is asked for with
// the echo off. Returns the exit code: 0 stored, 1 not stored (why on `err`).
int SetPasswordFromInput(std::istream& in, std::ostream& out, std::ostream& err);
