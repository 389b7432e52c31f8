#pragma once
#include "eventlog/Eventlog.h"

#include <string>
#include <vector>

// Texts waiting in the process's event ring, taken out in order.
inline std::vector<std::string> TakeEvents()
{
    std::vector<std::string> texts;
    std::string text;
    TDateTime time;
    std::uint32_t upSeconds;
    std::int32_t kind;
    while (EventFIFO().Get(text, time, upSeconds, kind))
        texts.push_back(text);
    return texts;
}
