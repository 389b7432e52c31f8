/*
 * Builds the rows a two-column value grid shows for one frame: a header row, a time row, then one
 * name and value row per active signal, values to three decimals.
 */
#include "signals/ValueGrid.h"

#include "eventlog/Utils.h"
#include "signals/SignalModel.h"

TValueGridRows FillValueGrid(const TSignalValues& frame, const TSignalModel& model)
{
    TValueGridRows rows;
    const int count = model.ActiveCount();
    if (count <= 0)
        return rows;
    // Two extra slots hold the header and time rows.
    rows.reserve(static_cast<std::size_t>(count) + 2);
    rows.push_back({"Сигнал", "Значение"});
    rows.push_back({"Время:", FormatDateTime("hh:nn:ss", frame.GetMoment())});
    for (int i = 0; i < count; ++i)
        rows.push_back({model.SignalSet[static_cast<std::size_t>(i)].SignalName,
                        FormatDecimals(frame.Get(i), 3)});
    return rows;
}
