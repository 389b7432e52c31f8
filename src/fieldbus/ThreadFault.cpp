/*
 * Keeps the first thread fault of a run and logs it once; Text and Clear use the same lock.
 */
#include "fieldbus/ThreadFault.h"

#include "eventlog/Eventlog.h"

void TThreadFault::Report(const std::string& thread, const std::string& what, std::atomic<bool>& stop)
{
    // Stop is raised before the check, so a later failing thread still stops the others while its
    // text is dropped.
    stop = true;
    const std::string text = "Поток " + thread + " завершился из-за ошибки: " + what + ". Прием остановлен.";
    {
        std::lock_guard guard(Lock);
        if (!First.empty())
            return;
        First = text;
    }
    AddEvent(TEventLevel::Error, text);
}

std::string TThreadFault::Text() const
{
    std::lock_guard guard(Lock);
    return First;
}

void TThreadFault::Clear()
{
    std::lock_guard guard(Lock);
    First.clear();
}
