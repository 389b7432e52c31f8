#pragma once
#include "eventlog/DateTime.h"
#include "eventlog/EventLevel.h"
#include "platform/JournalStream.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

struct TEventFIFO_Rec {
    std::string Text;
    TDateTime Time = 0;
    std::uint32_t UpSeconds = 0;
    std::int32_t Kind = 0;
    TEventLevel Level = TEventLevel::Info;
};

// Fixed ring of events: any thread adds, one consumer takes. Producers are
// serialised by a short lock; the consumer needs none, because Count is
// raised only after a slot is fully written and lowered only after it has
// been copied out.
class TEventFIFO {
public:
    explicit TEventFIFO(int capacity);

    bool Put(TEventLevel level, const std::string& text, std::int32_t kind);
    // Copies the oldest event out; false when the ring is empty.
    bool Get(TEventFIFO_Rec& event);
    int GetCount() const { return Count.load(std::memory_order_acquire); }
    int GetCapacity() const { return Capacity; }

private:
    std::vector<TEventFIFO_Rec> Items;
    std::atomic<int> Count{0};
    int Head = 0;  // producers only, under PutLock
    int Tail = 0;  // consumer only
    const int Capacity;
    std::mutex PutLock;
};

// Event kind bits.
constexpr std::int32_t EventShowWindow = 0x001;
constexpr std::int32_t EventRedBackground = 0x080;
constexpr std::int32_t EventOwnWindow = 0x100;

// The program's one ring of 400 slots.
TEventFIFO& EventFIFO();

// Stores one event at the caller's level; kind bits ask for a window. False
// (after a beep) when the ring is full, false for a null text.
bool AddEvent(TEventLevel level, const char* text, std::int32_t kind = 0);
bool AddEvent(TEventLevel level, const std::string& text, std::int32_t kind = 0);

// Events added at `level` since the process started, lost ones included.
std::uint64_t EventsAdded(TEventLevel level);

// The LOG folder of the home folder, where the daily files go.
std::filesystem::path LogFolder();

// Appends one line, ended by CR LF, to LOG/yyyy_mm_dd.log in the home folder,
// the date being today's at the moment of writing.
bool WriteLogLine(const std::string& line);

// Receives the events whose kind asks for the operator's attention.
class TEventAlertSink {
public:
    virtual ~TEventAlertSink() = default;
    // ownWindow: bit 8 was set, so the event wants a window of its own.
    virtual void ShowEvent(const std::string& text, TDateTime time, std::int32_t kind,
                           bool ownWindow) = 0;
};

// One tick of the log drain: ten passes, each taking at most one event,
// alerting the sink for kind bit 0, writing the log line when saveLog is set
// and, when standard error is the journal, passing the event there too.
void TimerGetLogTimer(TEventFIFO& fifo, bool saveLog, TEventAlertSink* sink);

// Runs the drain until the ring is empty: the last events of a process that
// is about to end.
void DrainEventLog(TEventFIFO& fifo, bool saveLog, TEventAlertSink* sink);

// The journal's priority of an event's level.
platform::JournalPriority EventPriority(TEventLevel level);

// "upSeconds | dd.mm.yyyy | hh:nn:ss | text"
std::string FormatLogLine(std::uint32_t upSeconds, TDateTime time, const std::string& text);
