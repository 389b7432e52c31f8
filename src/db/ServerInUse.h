#pragma once
#include <cstdint>
#include <string>

// "Используется MySQL сервер NAME.": the event that names the server in use.
std::string ServerInUseText(const std::string& server);

// Logs ServerInUseText when `server` differs from the server this process
// named last, so that after a switch between the servers of a list the event
// log says once where the data now goes. Any thread.
void NoteServerInUse(const std::string& server);

// How often the server in use changed from one named before; any thread.
std::uint64_t ServerChanges();
