#pragma once
#include <atomic>
#include <mutex>
#include <string>

// The fault that ended an acquisition thread: an exception escaped its body.
// The first one of a run is told at error level and every thread is asked
// to stop, so the run ends through the same path as a stop; the text stays
// for the snapshot until the next start clears it. Any thread.
class TThreadFault {
public:
    void Report(const std::string& thread, const std::string& what, std::atomic<bool>& stop);
    // The text told, empty when no thread failed since the last Clear.
    std::string Text() const;
    void Clear();

private:
    mutable std::mutex Lock;
    std::string First;
};
