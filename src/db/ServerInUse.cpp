#include "db/ServerInUse.h"

#include "eventlog/Eventlog.h"

#include <mutex>

std::string ServerInUseText(const std::string& server, const std::string& tls)
{
    return "Используется MySQL сервер " + server + " (" + (tls.empty() ? "без шифрования" : tls) + ").";
}

void NoteServerInUse(const std::string& server, const std::string& tls)
{
    static std::mutex lock;
    static std::string last;
    const std::string text = ServerInUseText(server, tls);
    {
        std::lock_guard guard(lock);
        if (text == last)
            return;
        last = text;
    }
    AddEvent(text, 0);
}
