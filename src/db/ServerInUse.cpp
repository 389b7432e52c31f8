#include "db/ServerInUse.h"

#include "eventlog/Eventlog.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<std::uint64_t> changes{0};

}  // namespace

std::string ServerInUseText(const std::string& server)
{
    return "Используется MySQL сервер " + server + ".";
}

void NoteServerInUse(const std::string& server)
{
    static std::mutex lock;
    static std::string last;
    {
        std::lock_guard guard(lock);
        if (server == last)
            return;
        if (!last.empty())
            ++changes;
        last = server;
    }
    AddEvent(TEventLevel::Notice, ServerInUseText(server));
}

std::uint64_t ServerChanges()
{
    return changes.load();
}
