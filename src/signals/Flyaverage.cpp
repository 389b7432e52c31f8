/*
 * Keeps a ring of the last Size values with a running sum and mean. The caller stages a value with
 * SetNewData and commits it with SetAccepted, so repeating SetAccepted(true) without new data adds
 * nothing. Resizing or Reset empties the ring and the count.
 */
#include "signals/Flyaverage.h"

#include "eventlog/Eventlog.h"

#include <algorithm>
#include <cmath>

namespace {

// Told, never shown: the averager runs on the worker threads as well.
void TellSizeError()
{
    AddEvent(TEventLevel::Error, "Ошибка: Нельзя устанавливать размер среднего менше чем 2.");
}

}  // namespace

TFlyAverage::TFlyAverage()
{
    Reset();
}

void TFlyAverage::SetSize(std::int32_t n)
{
    if (n == Size)
        return;
    if (n < 1) {
        TellSizeError();
        return;
    }
    Size = n;
    Reset();
}

void TFlyAverage::SetNewData(double x)
{
    NewData = x;
    Accepted = false;
}

// Only a change from false to true adds NewData, and SetNewData clears Accepted, so each staged
// value enters the window at most once.
void TFlyAverage::SetAccepted(bool b)
{
    if (!b || Accepted)
        return;
    Add(NewData);
    Accepted = true;
}

void TFlyAverage::SetReadIndex(std::int32_t i)
{
    if (i == ReadIndex)
        return;
    if (i < 0 || i >= Size)
        AddEvent(TEventLevel::Error, "Ошибка: Индекс чтения должен быть в пределах от 0 до Size.");
    ReadIndex = i;
}

double TFlyAverage::GetReadVal() const
{
    // An index outside the window (allowed after its message) reads as 0.
    if (ReadIndex < 0 || static_cast<std::size_t>(ReadIndex) >= Ring.size())
        return 0;
    return Ring[static_cast<std::size_t>(ReadIndex)];
}

void TFlyAverage::SetSigma(double x)
{
    if (x == -1)
        Sigma = CalcSKO();
}

void TFlyAverage::Reset()
{
    if (Size == 0) {
        TellSizeError();
        return;
    }
    Ring.assign(static_cast<std::size_t>(Size), 0.0);
    Accepted = false;
    ValCount = 0;
    WriteIndex = 0;
    ReadIndex = 0;
    Average = 0;
    TotalSum = 0;
}

double TFlyAverage::Add(double x)
{
    if (Ring.empty())
        return 0;
    if (ValCount == 0) {
        Ring[0] = x;
        TotalSum = x;
        Average = x;
        ValCount = 1;
        WriteIndex = Size > 1 ? 1 : 0;
    } else {
        double& slot = Ring[static_cast<std::size_t>(WriteIndex)];
        // Until the window is full the count grows. After that, the slot about to be overwritten
        // holds the oldest value, which leaves the sum first: Size 3 holding 2, 4, 6 (sum 12) plus
        // 9 gives sum 19 and mean 19/3.
        if (ValCount < Size)
            ++ValCount;
        else
            TotalSum -= slot;
        slot = x;
        TotalSum += x;
        if (++WriteIndex == Size)
            WriteIndex = 0;
        Average = TotalSum / ValCount;
    }
    Sigma = std::sqrt(std::fabs(TotalSum));
    return Average;
}

double TFlyAverage::CalcSKO() const
{
    if (ValCount < 6)
        return 0;
    // Values fill slots 0 to ValCount-1 in order until the window is full, and then those slots
    // are the whole ring, so this range holds exactly the window's values.
    const auto first = Ring.begin();
    const auto last = first + ValCount;
    double mean = 0;
    for (auto it = first; it != last; ++it)
        mean += *it;
    mean /= ValCount;
    double squares = 0;
    for (auto it = first; it != last; ++it)
        squares += (*it - mean) * (*it - mean);
    return std::sqrt(std::fabs(squares / (ValCount - 1)));
}

double TFlyAverage::GetMax() const
{
    if (ValCount == 0)
        return 0;
    return *std::max_element(Ring.begin(), Ring.begin() + ValCount);
}
