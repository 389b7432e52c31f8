/*
 * Routes operator boxes through a swappable TOperatorDialogs pointer; by default each box becomes
 * an event, and each question is answered "No".
 */
#include "eventlog/OperatorDialogs.h"

#include "eventlog/Eventlog.h"

#include <atomic>

namespace {

void LogDialog(TEventLevel level, const std::string& caption, const std::string& text)
{
    AddEvent(level, caption.empty() ? text : caption + ": " + text);
}

TEventLogDialogs defaultDialogs;
// Atomic, so that dialogs installed on one thread are seen by callers on others; the installed
// object must outlive its use.
std::atomic<TOperatorDialogs*> currentDialogs{&defaultDialogs};

}  // namespace

bool TEventLogDialogs::Question(const std::string& caption, const std::string& text, TQuestionIcon)
{
    LogDialog(TEventLevel::Info, caption, text);
    return false;
}

void TEventLogDialogs::Error(const std::string& caption, const std::string& text)
{
    LogDialog(TEventLevel::Error, caption, text);
}

void TEventLogDialogs::Warning(const std::string& caption, const std::string& text)
{
    LogDialog(TEventLevel::Warning, caption, text);
}

TOperatorDialogs& OperatorDialogs()
{
    return *currentDialogs.load(std::memory_order_acquire);
}

void SetOperatorDialogs(TOperatorDialogs* dialogs)
{
    // A null pointer restores the event-log default.
    currentDialogs.store(dialogs ? dialogs : &defaultDialogs, std::memory_order_release);
}
