/*
 * Reads a password line from standard input and stores it through TConfig::WritePassword into the
 * INI file. TNoEcho turns echo off on a terminal for the span of the read only. A conversion or
 * INI error is reported on `err` with exit code 1.
 */
#include "shell/SetPassword.h"

#include "config/Config.h"
#include "config/Cp1251.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns the terminal's echo off while the password is typed.
class TNoEcho {
public:
    TNoEcho()
    {
        // Only a terminal whose settings can be read is changed; otherwise the destructor does
        // nothing.
        Active = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &Saved) == 0;
        if (!Active)
            return;
        termios quiet = Saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH discards input typed ahead before echo goes off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // The prompt goes to stderr, leaving `out` for the result line.
        std::cerr << "MySQL password: " << std::flush;
    }
    ~TNoEcho()
    {
        if (!Active)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
        // The Enter key was not echoed, so the newline is written here.
        std::cerr << "\n";
    }

private:
    bool Active = false;
    termios Saved{};
};

bool ReadPasswordLine(std::istream& in, std::string& line)
{
    // Echo is restored when this returns, whether getline succeeded or not.
    TNoEcho noEcho;
    if (!std::getline(in, line))
        return false;
    // Strips the carriage return of CRLF input.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace

int SetPasswordFromInput(std::istream& in, std::ostream& out, std::ostream& err)
{
    std::string password;
    if (!ReadPasswordLine(in, password)) {
        err << "vireya: no password line on standard input; nothing stored\n";
        return 1;
    }
    const auto path = IniFilePath();
    try {
        TIniFile ini(path);
        TConfig::WritePassword(ini, password);
        // The file is written only when WritePassword did not throw.
        ini.UpdateFile();
    } catch (const EConvertError& e) {
        err << "vireya: the password cannot be stored: " << e.what() << "\n";
        return 1;
    } catch (const EIniFileError& e) {
        err << "vireya: " << e.what() << "\n";
        return 1;
    }
    out << "Password stored in " << path.string() << "\n";
    return 0;
}
