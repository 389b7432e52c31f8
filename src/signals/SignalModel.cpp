/*
 * Looks up signals by name without regard to letter case and bounds the index range that
 * processing walks. Unknown names map to the spare index 99, so callers that write by name land in
 * that slot instead of outside the frames.
 */
#include "signals/SignalModel.h"

#include "signals/Flyaverage.h"

#include <algorithm>
#include <strings.h>

bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

TSignalModel::TSignalModel() = default;
TSignalModel::~TSignalModel() = default;

int TSignalModel::ActiveCount() const
{
    // SignalCount may exceed the loaded set or MaxSignals, so the smallest bound wins: SignalCount
    // 120 with 80 rows gives 80.
    return std::clamp<int>(std::min<int>(SignalCount, static_cast<int>(SignalSet.size())), 0,
                           MaxSignals);
}

int TSignalModel::SignalIndex(const std::string& name) const
{
    const int count = std::min<int>(static_cast<int>(SignalNames.size()), MaxSignals);
    for (int i = 0; i < count; ++i)
        if (SameText(SignalNames[static_cast<std::size_t>(i)], name))
            return i;
    return SpareIndex;
}

void TSignalModel::ClearValues()
{
    RawValues.Clear();
    OutValues.Clear();
    InstValues.Clear();
    AvgValues.Clear();
}

void TSignalModel::ResetAverages(int averageLen)
{
    for (auto& averager : Averagers) {
        if (!averager)
            continue;
        averager->SetSize(averageLen);
        averager->Reset();
    }
}
