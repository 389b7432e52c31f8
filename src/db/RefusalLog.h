#pragma once
#include <map>
#include <mutex>
#include <string>

// Tells the statements the server refuses with its own error number and
// text, once for each kind of refusal rather than with every statement: a
// refusal is told when no kind of statement (state, minute row, journal
// row, other) is refused that way already, and forgotten for a kind once a
// statement of that kind is stored again. The end of the last refusal is
// told too. Any thread.
class TRefusalLog {
public:
    // A statement of kind `what` was refused with error `code` and the
    // server's `message`; `kept` when its row waits in the spool, otherwise
    // the statement (given) is dropped and told with it.
    void Refused(const std::string& what, unsigned code, const std::string& message, const std::string& statement,
                 bool kept);
    // A statement of kind `what` was stored.
    void Stored(const std::string& what);

private:
    std::mutex Lock;
    // The refusal each kind of statement meets now.
    std::map<std::string, std::string> Current;
};
