/*
 * Checks DeriveSignalSet, which turns pu_data column names into signal records with bus, device
 * number, address, kind, inversion flags and direction. It also checks the INSERT texts built for
 * the signal and kalibr tables, each with every text quoted and lines joined by CRLF.
 */
#include "db/LoadSignals.h"

#include "DerivedExample.h"

#include <gtest/gtest.h>

// Nine columns are compared field by field with derivedExample. Byte and word inversion always
// match, and no record gets calibration points.
TEST(DeriveSignalSet, RecordsFromThePuDataColumns)
{
    const auto records =
        DeriveSignalSet({"A", "B", "C", "D", "_PLSZ", "RAB", "G_1T1", "BKK1", "X"});
    ASSERT_EQ(records.size(), std::size(derivedExample));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TExpectedRecord& e = derivedExample[i];
        const TSignalSet& r = records[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(r.BusName, e.Bus);
        EXPECT_EQ(r.SignalName, e.Name);
        EXPECT_EQ(r.DevNum, e.DevNum);
        EXPECT_EQ(r.Addr, e.Addr);
        EXPECT_EQ(r.Kind, e.Kind);
        EXPECT_EQ(r.InverseBytes, e.Inverse);
        EXPECT_EQ(r.InverseWords, e.Inverse);
        EXPECT_EQ(r.Direction, e.Direction);
        EXPECT_EQ(r.Calibr.PointCount, 0);
    }
}

// The first four columns take fixed roles whatever their names, so "_PLSZ" in first place reads
// and "_Q" in fourth gets address 71. From the fifth column on, the name rules apply; names that
// match none, such as "g_1t", "Y" and "Z", take 110, 111 and 112 in turn.
TEST(DeriveSignalSet, FirstFourPositionsWinOverTheNameRules)
{
    const auto records = DeriveSignalSet({"_PLSZ", "RN", "G_1T2", "_Q", "_Q2", "rn", "g_1t", "Y", "Z"});
    EXPECT_EQ(records[0].Direction, "READ");
    EXPECT_EQ(records[1].BusName, "JUMO");
    EXPECT_EQ(records[3].Addr, 71);
    EXPECT_EQ(records[4].DevNum, 2) << "only _PLSZ goes to controller 1";
    EXPECT_EQ(records[4].Direction, "WRITE");
    EXPECT_EQ(records[5].BusName, "CALC") << "whole names ignore letter case";
    EXPECT_EQ(records[6].Addr, 110) << "leading texts keep their letter case";
    EXPECT_EQ(records[7].Addr, 111);
    EXPECT_EQ(records[8].Addr, 112);
}

// Values follow the table's column order without naming columns, and a quote inside a name is
// escaped with a backslash. The last record shows a TSignalSet with only its bus, name, address
// and device set: the three flags print as 0, the direction as empty, and -1 and 65535 as they
// are.
TEST(SignalInsertSql, StatementsQuoteEveryText)
{
    const auto records = DeriveSignalSet({"A", "B", "C", "D", "RAB", "O'Brien"});
    EXPECT_EQ(SignalInsertSql(records[0]),
              "insert into `signal`\r\nVALUES(    'JUMO', 'A', 1, 53, 1, 1, 1, 'READ')");
    EXPECT_EQ(SignalInsertSql(records[4]),
              "insert into `signal`\r\nVALUES(    'CALC', 'RAB', 0, 0, 1, 1, 1, '')");
    EXPECT_EQ(SignalInsertSql(records[5]),
              "insert into `signal`\r\nVALUES(    'V120', 'O\\'Brien', 1, 110, 0, 0, 0, 'READ')");
    TSignalSet wide;
    wide.BusName = "JUMO";
    wide.SignalName = "W";
    wide.Addr = 65535;
    wide.DevNum = -1;
    EXPECT_EQ(SignalInsertSql(wide), "insert into `signal`\r\nVALUES(    'JUMO', 'W', -1, 65535, 0, 0, 0, '')");
}

// kalibr inserts name their three columns, and 12.5 prints without trailing zeros.
TEST(CalibrPointInsertSql, QuotedNameAndNumbers)
{
    EXPECT_EQ(CalibrPointInsertSql("PLS", 0, 0),
              "insert into kalibr\r\n(SignalName, AVal, FVal)\r\nVALUES ('PLS', 0, 0)");
    EXPECT_EQ(CalibrPointInsertSql("d'Arc", 100, 12.5),
              "insert into kalibr\r\n(SignalName, AVal, FVal)\r\nVALUES ('d\\'Arc', 100, 12.5)");
}
