#include "db/ServerInUse.h"

#include "eventlog/Eventlog.h"

#include <mutex>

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
        last = server;
    }
    AddEvent(TEventLevel::Notice, ServerInUseText(server));
}
