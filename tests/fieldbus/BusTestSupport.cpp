#include "BusTestSupport.h"

#include "platform/HomeDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

bool TRecordingDialogs::Question(const std::string& caption, const std::string& text)
{
    Error(caption, text);
    return false;
}

void TRecordingDialogs::Error(const std::string& caption, const std::string& text)
{
    std::lock_guard lock(Lock);
    Shown.push_back({caption, text});
}

void TRecordingDialogs::Warning(const std::string& caption, const std::string& text)
{
    Error(caption, text);
}

std::vector<TRecordingDialogs::TBox> TRecordingDialogs::Boxes() const
{
    std::lock_guard lock(Lock);
    return Shown;
}

TTempHome::TTempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vireya-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    Dir = pattern;
    platform::SetHomeDir(Dir);
}

TTempHome::~TTempHome()
{
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

void TTempHome::WriteFile(const std::string& name, const std::string& text) const
{
    std::ofstream(Dir / name, std::ios::binary) << text;
}
