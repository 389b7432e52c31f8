#include "db/ServerInUse.h"

#include "eventlog/Eventlog.h"

#include <mutex>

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
    AddEvent("Используется MySQL сервер " + server + ".", 0);
}
