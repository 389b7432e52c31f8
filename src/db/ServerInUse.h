#pragma once
#include <cstdint>
#include <string>

// "Используется MySQL сервер NAME (TLSv1.3).": the event that names the
// server in use and how its link is protected; `tls` empty: not encrypted.
std::string ServerInUseText(const std::string& server, const std::string& tls = {});

// Logs ServerInUseText when `server` or its link differs from what this
// process named last, so that after a switch between the servers of a list the event
// log says once where the data now goes. Any thread.
void NoteServerInUse(const std::string& server, const std::string& tls);

// How often the server in use changed from one named before; any thread.
std::uint64_t ServerChanges();
