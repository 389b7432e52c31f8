#pragma once
#include <string>

// The server refused a statement for a privilege the account lacks.
bool PrivilegeRefused(unsigned code);

// Logs the server's refusal ("UPDATE command denied to user ... for table
// 'last_state'") the first time this process meets it: a statement run every
// second must not fill the log with the same line. Any thread.
void NoteRefusal(const std::string& serverMessage);
