#pragma once
#include <string>

// Logs "Используется MySQL сервер NAME." when `server` differs from the
// server this process named last, so that after a switch between the servers
// of a list the event log says once where the data now goes. Any thread.
void NoteServerInUse(const std::string& server);
