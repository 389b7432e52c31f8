/*
 * Names the server in use in the event log and counts switches between servers. NoteServerInUse
 * compares its text with the last one under a mutex, and ServerChanges reads the atomic count
 * without that mutex.
 */
#include "db/ServerInUse.h"

#include "eventlog/Eventlog.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<std::uint64_t> changes{0};

}  // namespace

std::string ServerInUseText(const std::string& server, const std::string& tls)
{
    return "Используется MySQL сервер " + server + " (" + (tls.empty() ? "без шифрования" : tls) + ").";
}

void NoteServerInUse(const std::string& server, const std::string& tls)
{
    static std::mutex lock;
    static std::string lastText;
    static std::string lastServer;
    const std::string text = ServerInUseText(server, tls);
    {
        std::lock_guard guard(lock);
        if (text == lastText)
            return;
        // Only another server counts as a change, not another link to the same one.
        if (!lastServer.empty() && server != lastServer)
            ++changes;
        lastText = text;
        lastServer = server;
    }
    // Logged after the lock is released, so the event log is never called while it is held.
    AddEvent(TEventLevel::Notice, text);
}

std::uint64_t ServerChanges()
{
    return changes.load();
}
