#include "eventlog/Eventlog.h"

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/FileMode.h"
#include "platform/HomeDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Words of the service's messages that report a failure, and of those that
// ask for attention without one.
const char* const errorMarks[] = {"Ошибка", "ошибка", "error", "Не могу", "Сбой", "недоступен",
                                  "не смог", "не остановился", "не загружены", "не завершились"};
const char* const warningMarks[] = {"###", "Окно не открыто", "Нет области уведомлений"};

template <std::size_t N>
bool HasMark(const std::string& text, const char* const (&marks)[N])
{
    return std::any_of(std::begin(marks), std::end(marks),
                       [&](const char* mark) { return text.find(mark) != std::string::npos; });
}

}  // namespace

TEventFIFO::TEventFIFO(int capacity)
    : Capacity(std::max(capacity, 10))
{
    Items.resize(static_cast<std::size_t>(Capacity));
}

bool TEventFIFO::Put(const std::string& text, std::int32_t kind)
{
    std::lock_guard lock(PutLock);
    if (Count.load(std::memory_order_acquire) >= Capacity)
        return false;
    TEventFIFO_Rec& slot = Items[static_cast<std::size_t>(Head)];
    slot.Text.assign(text);
    slot.Time = Now();
    slot.UpSeconds = platform::TickCount() / 1000;
    slot.Kind = kind;
    Head = (Head + 1) % Capacity;
    Count.fetch_add(1, std::memory_order_release);
    return true;
}

bool TEventFIFO::Get(std::string& text, TDateTime& time, std::uint32_t& upSeconds,
                     std::int32_t& kind)
{
    if (Count.load(std::memory_order_acquire) < 1)
        return false;
    const TEventFIFO_Rec& slot = Items[static_cast<std::size_t>(Tail)];
    text = slot.Text;
    time = slot.Time;
    upSeconds = slot.UpSeconds;
    kind = slot.Kind;
    Tail = (Tail + 1) % Capacity;
    Count.fetch_sub(1, std::memory_order_release);
    return true;
}

TEventFIFO& EventFIFO()
{
    static TEventFIFO fifo(400);
    return fifo;
}

bool AddEvent(const char* text, std::int32_t kind)
{
    if (text == nullptr)
        return false;
    return AddEvent(std::string(text), kind);
}

bool AddEvent(const std::string& text, std::int32_t kind)
{
    if (EventFIFO().Put(text, kind))
        return true;
    platform::Beep();
    return false;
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
    const fs::path file = dir / (FormatDateTime("yyyy_mm_dd", Now()) + ".log");
    platform::CreateFileWithMode(file, 0640);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out << line << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}

std::string FormatLogLine(std::uint32_t upSeconds, TDateTime time, const std::string& text)
{
    return std::to_string(upSeconds) + " | " + FormatDateTime("dd.mm.yyyy", time) + " | " +
           FormatDateTime("hh:nn:ss", time) + " | " + text;
}

platform::JournalPriority EventPriority(const std::string& text, std::int32_t kind)
{
    if (HasMark(text, errorMarks))
        return platform::JournalPriority::Error;
    if (HasMark(text, warningMarks) || (kind & EventShowWindow))
        return platform::JournalPriority::Warning;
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
            std::string text;
            TDateTime time = 0;
            std::uint32_t upSeconds = 0;
            std::int32_t kind = 0;
            if (fifo.GetCount() == 0 || !fifo.Get(text, time, upSeconds, kind))
                continue;
            if ((kind & EventShowWindow) && sink)
                sink->ShowEvent(text, time, kind, (kind & EventOwnWindow) != 0);
            try {
                if (saveLog)
                    WriteLogLine(FormatLogLine(upSeconds, time, text));
                if (platform::StandardErrorIsJournal())
                    platform::WriteJournalLine(EventPriority(text, kind), text);
            } catch (...) {
                // One line lost; the next event is written as usual.
            }
        }
    } catch (...) {
        platform::Beep();
    }
}
