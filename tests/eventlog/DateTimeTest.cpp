/*
 * Checks the day-number form of a date and time, in which the whole part counts days from the day
 * that encodes to 0.0 and the fraction is the part of the day gone. It also covers decoding back
 * to fields, formatting by pattern, parsing server date texts and turning a moment into local
 * clock time. The last test moves the process time zone through TZ and puts it back afterwards.
 */
#include "eventlog/DateTime.h"

#include "db/SqlText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

TEST(DateTime, KnownDayNumbers)
{
    // Noon adds half a day: 36526 + 12/24 = 36526.5. The day before day zero is -1, so earlier
    // dates run negative.
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30}), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1}), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1, 12}), 36526.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29}), -1.0);
}

TEST(DateTime, DecodeRoundTripsToTheMillisecond)
{
    // Milliseconds 999 and 1 sit at the edges of a second. A millisecond is about 1.2e-8 of a day,
    // so losing the smallest fraction on the way back would show here.
    const TDateTimeParts cases[] = {
        {2013, 12, 10, 14, 3, 7, 0}, {2024, 2, 29, 23, 59, 59, 999}, {2026, 12, 31, 0, 0, 0, 1}};
    for (const auto& p : cases) {
        auto d = DecodeDateTime(EncodeDateTime(p));
        EXPECT_EQ(std::tie(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, d.Millisecond),
                  std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond));
    }
}

TEST(DateTime, FormatsThePatternsInUse)
{
    const TDateTime t = EncodeDateTime({2013, 12, 10, 14, 3, 7, 45});
    // In the patterns mm is the month, nn the minutes, mmm the short Russian month name and zzz
    // three-digit milliseconds. Text in single or double quotes is copied without its quotes.
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", t), "10.12.2013 14:03:07");
    EXPECT_EQ(FormatDateTime("yyyy_mm_dd", t), "2013_12_10");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", t), "2013-12-10 14:03:07");
    EXPECT_EQ(FormatDateTime("dd mmm yyyy в hh:nn:ss", t), "10 дек 2013 в 14:03:07");
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", t), "14:03:07.045");
    EXPECT_EQ(FormatDateTime("'at' hh\"h\"", t), "at 14h");
}

TEST(DateTime, ParsesServerTexts)
{
    TDateTime t = 0;
    ASSERT_TRUE(ParseSqlDateTime("2013-12-10 14:03:07", t));
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", t), "10.12.2013 14:03:07");
    ASSERT_TRUE(ParseSqlDateTime("2007-01-01", t));
    EXPECT_DOUBLE_EQ(t, EncodeDateTime({2007, 1, 1}));
    // An all-zero date and a text that is no date are both refused with false.
    EXPECT_FALSE(ParseSqlDateTime("0000-00-00 00:00:00", t));
    EXPECT_FALSE(ParseSqlDateTime("garbage", t));
}

TEST(DateTime, NowIsTodayInLocalTime)
{
    std::time_t raw = std::time(nullptr);
    std::tm local{};
    localtime_r(&raw, &local);
    auto p = DecodeDateTime(Now());
    EXPECT_EQ(p.Year, local.tm_year + 1900);
    EXPECT_EQ(p.Month, local.tm_mon + 1);
    EXPECT_EQ(p.Day, local.tm_mday);
}

// Every 7th second around offset changes of an hour, of half an hour (Lord
// Howe) and of a quarter hour at half past a UTC hour (Kathmandu), read
// forwards and backwards, is the local time localtime_r gives.
TEST(DateTime, LocalTimeFollowsTheZoneAcrossItsChanges)
{
    struct TCase {
        const char* Zone;
        std::time_t Change;
    };
    const TCase cases[] = {
        {"Europe/Berlin", 1711846800},        // 2024-03-31 01:00 UTC, +1 h to +2 h
        {"America/New_York", 1730613600},     // 2024-11-03 06:00 UTC, -4 h to -5 h
        {"Australia/Lord_Howe", 1712415600},  // 2024-04-06 15:00 UTC, +11 h to +10.5 h
        {"Asia/Kathmandu", 504901800},        // 1985-12-31 18:30 UTC, +5:30 to +5:45
    };
    // TZ is saved so it can be put back after the loop. tzset after each change makes localtime_r
    // and LocalDateTime read the new zone.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Zone);
        setenv("TZ", c.Zone, 1);
        tzset();
        for (int direction : {1, -1})
            for (std::time_t k = -3600; k <= 3600; k += 7) {
                const std::time_t t = c.Change + direction * k;
                std::tm local{};
                localtime_r(&t, &local);
                const TDateTime expected = EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                                           local.tm_hour, local.tm_min, local.tm_sec, 250});
                // LocalDateTime takes milliseconds since the epoch. The 250 ms added on both sides
                // checks that the fraction of the second is carried into the local time.
                ASSERT_EQ(LocalDateTime(static_cast<std::int64_t>(t) * 1000 + 250), expected) << t;
            }
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
