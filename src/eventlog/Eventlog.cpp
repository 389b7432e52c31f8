/*
 * Queues events from any thread in one fixed ring and drains them on a single consumer into a
 * daily file, the journal and an optional alert sink. AddEvent counts each event by level before
 * Put stamps it with local time and uptime. TimerGetLogTimer takes at most ten events per call,
 * and DrainEventLog repeats it until the ring is empty.
 */
#include "eventlog/Eventlog.h"

#include "eventlog/LogDay.h"

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/FileMode.h"
#include "platform/HomeDir.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace {

std::array<std::atomic<std::uint64_t>, EventLevelCount>& AddedCounts()
{
    static std::array<std::atomic<std::uint64_t>, EventLevelCount> counts{};
    return counts;
}

// The drain and the exit path may both write lines.
TDateTime LogFileDay()
{
    static std::mutex lock;
    static TLogDay day;
    std::lock_guard guard(lock);
    // Returns a whole day number, so the file name is formatted at midnight of the log's day.
    return day.Follow(Now());
}

}  // namespace

TEventFIFO::TEventFIFO(int capacity)
    : Capacity(std::max(capacity, 10))
{
    // Slots are allocated once; Put assigns into them and never grows the vector.
    Items.resize(static_cast<std::size_t>(Capacity));
}

bool TEventFIFO::Put(TEventLevel level, const std::string& text, std::int32_t kind)
{
    std::lock_guard lock(PutLock);
    // A full ring refuses the new event and keeps the older ones; Count can only drop meanwhile,
    // so a stale read never overfills.
    if (Count.load(std::memory_order_acquire) >= Capacity)
        return false;
    TEventFIFO_Rec& slot = Items[static_cast<std::size_t>(Head)];
    slot.Text.assign(text);
    slot.Time = Now();
    slot.UpSeconds = platform::TickCount() / 1000;
    slot.Kind = kind;
    slot.Level = level;
    Head = (Head + 1) % Capacity;
    // Raised only after the slot is written; the release pairs with the acquire in Get.
    Count.fetch_add(1, std::memory_order_release);
    return true;
}

bool TEventFIFO::Get(TEventFIFO_Rec& event)
{
    if (Count.load(std::memory_order_acquire) < 1)
        return false;
    event = Items[static_cast<std::size_t>(Tail)];
    Tail = (Tail + 1) % Capacity;
    // Lowered only after the copy, so no producer reuses a slot that is still being read.
    Count.fetch_sub(1, std::memory_order_release);
    return true;
}

TEventFIFO& EventFIFO()
{
    static TEventFIFO fifo(400);
    return fifo;
}

bool AddEvent(TEventLevel level, const char* text, std::int32_t kind)
{
    if (text == nullptr)
        return false;
    return AddEvent(level, std::string(text), kind);
}

bool AddEvent(TEventLevel level, const std::string& text, std::int32_t kind)
{
    // Counted before Put, so events lost to a full ring are counted too.
    AddedCounts()[static_cast<std::size_t>(level)].fetch_add(1, std::memory_order_relaxed);
    if (EventFIFO().Put(level, text, kind))
        return true;
    platform::Beep();
    return false;
}

std::uint64_t EventsAdded(TEventLevel level)
{
    return AddedCounts()[static_cast<std::size_t>(level)].load(std::memory_order_relaxed);
}

std::filesystem::path LogFolder()
{
    return platform::HomeDir() / "LOG";
}

bool WriteLogLine(const std::string& line)
{
    namespace fs = std::filesystem;
    const fs::path dir = LogFolder();
    // Plant data: the owner and its group read it, whatever the umask.
    platform::CreateFolderWithMode(dir, 0750);
    const fs::path file = dir / (FormatDateTime("yyyy_mm_dd", LogFileDay()) + ".log");
    platform::CreateFileWithMode(file, 0640);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out << line << "\r\n";
    // The result reflects the flush, so a failed write returns false.
    out.flush();
    return static_cast<bool>(out);
}

std::string FormatLogLine(std::uint32_t upSeconds, TDateTime time, const std::string& text)
{
    // Example: 3605, 25569.5 and "start" give "3605 | 01.01.1970 | 12:00:00 | start".
    return std::to_string(upSeconds) + " | " + FormatDateTime("dd.mm.yyyy", time) + " | " +
           FormatDateTime("hh:nn:ss", time) + " | " + text;
}

platform::JournalPriority EventPriority(TEventLevel level)
{
    switch (level) {
    case TEventLevel::Error:
        return platform::JournalPriority::Error;
    case TEventLevel::Warning:
        return platform::JournalPriority::Warning;
    case TEventLevel::Notice:
        return platform::JournalPriority::Notice;
    case TEventLevel::Info:
        break;
    }
    // Info, and any value outside the enum, maps to the Info priority.
    return platform::JournalPriority::Info;
}

void DrainEventLog(TEventFIFO& fifo, bool saveLog, TEventAlertSink* sink)
{
    while (fifo.GetCount() > 0)
        TimerGetLogTimer(fifo, saveLog, sink);
}

void TimerGetLogTimer(TEventFIFO& fifo, bool saveLog, TEventAlertSink* sink)
{
    try {
        for (int pass = 0; pass < 10; ++pass) {
            TEventFIFO_Rec e;
            if (fifo.GetCount() == 0 || !fifo.Get(e))
                continue;
            if ((e.Kind & EventShowWindow) && sink)
                sink->ShowEvent(e.Text, e.Time, e.Kind, (e.Kind & EventOwnWindow) != 0);
            // A failing write loses only this line; a throw from the sink reaches the outer catch,
            // which beeps and ends the tick.
            try {
                if (saveLog)
                    WriteLogLine(FormatLogLine(e.UpSeconds, e.Time, e.Text));
                if (platform::StandardErrorIsJournal())
                    platform::WriteJournalLine(EventPriority(e.Level), e.Text);
            } catch (...) {
                // One line lost; the next event is written as usual.
            }
        }
    } catch (...) {
        platform::Beep();
    }
}
