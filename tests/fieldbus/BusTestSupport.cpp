/*
 * Records dialog boxes under a mutex, so bus threads can show them while the test reads them, and
 * answers every question with no. Also provides uniquely named temporary home folders and sets the
 * newest one as the process home.
 */
#include "BusTestSupport.h"

#include "platform/HomeDir.h"

#include <atomic>

bool TRecordingDialogs::Question(const std::string& caption, const std::string& text, TQuestionIcon)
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

std::string UniqueFolderName(const std::string& prefix)
{
    // One counter serves every caller in the process, so names differ even within one test.
    static std::atomic<int> folders{0};
    return prefix + std::to_string(++folders);
}

TTempHome::TTempHome() : Dir(UniqueFolderName("vireya-bus-home"))
{
    // Construction sets this folder as the process home folder.
    platform::SetHomeDir(Dir.Path());
}

void TTempHome::WriteFile(const std::string& name, const std::string& text) const
{
    WriteFileText(Dir.Path() / name, text);
}
