#include "eventlog/OperatorDialogs.h"

#include "eventlog/Eventlog.h"

#include <atomic>

namespace {

void LogDialog(const std::string& caption, const std::string& text)
{
    AddEvent(caption.empty() ? text : caption + ": " + text, 0);
}

TEventLogDialogs defaultDialogs;
std::atomic<TOperatorDialogs*> currentDialogs{&defaultDialogs};

}  // namespace

bool TEventLogDialogs::Question(const std::string& caption, const std::string& text, TQuestionIcon)
{
    LogDialog(caption, text);
    return false;
}

void TEventLogDialogs::Error(const std::string& caption, const std::string& text)
{
    LogDialog(caption, text);
}

void TEventLogDialogs::Warning(const std::string& caption, const std::string& text)
{
    LogDialog(caption, text);
}

TOperatorDialogs& OperatorDialogs()
{
    return *currentDialogs.load(std::memory_order_acquire);
}

void SetOperatorDialogs(TOperatorDialogs* dialogs)
{
    currentDialogs.store(dialogs ? dialogs : &defaultDialogs, std::memory_order_release);
}
