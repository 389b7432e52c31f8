#pragma once
#include "eventlog/DateTime.h"

#include <algorithm>
#include <cmath>

// Days and seconds of the one-record-per-second archives: a day is the
// whole-day part of a date-time, a record is the nearest second of its day.
constexpr int ArchiveSecondsPerDay = 86400;

inline double WholeDay(TDateTime t)
{
    return std::floor(t);
}

// The second of t's day, 0 to 86,399; a moment in the last half second of a
// day stays in that day.
inline int DaySecondIndex(TDateTime t)
{
    const double second = std::trunc((t - WholeDay(t)) * ArchiveSecondsPerDay + 0.5);
    return static_cast<int>(std::clamp(second, 0.0, double(ArchiveSecondsPerDay - 1)));
}

// The record last read, kept so that a repeated read of the same moment
// costs nothing; a write of that moment or the loss of its day updates it.
template <class TRecord>
struct TRememberedRead {
    bool Valid = false;
    TDateTime Time = 0;
    TRecord Record{};

    bool Take(TDateTime t, TRecord& record) const
    {
        if (!Valid || t != Time)
            return false;
        record = Record;
        return true;
    }
    void Keep(TDateTime t, const TRecord& record)
    {
        Valid = true;
        Time = t;
        Record = record;
    }
    void Written(TDateTime t, const TRecord& record)
    {
        if (Valid && t == Time)
            Record = record;
    }
    void ForgetDay(TDateTime day)
    {
        if (Valid && WholeDay(Time) == WholeDay(day))
            Valid = false;
    }
};
