#include "eventlog/DateTime.h"

#include "db/SqlText.h"

#include <gtest/gtest.h>

TEST(DateTime, KnownDayNumbers)
{
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 30}), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1}), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1, 12}), 36526.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29}), -1.0);
}

TEST(DateTime, DecodeRoundTripsToTheMillisecond)
{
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
