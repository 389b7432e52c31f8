/*
 * Checks TIniDataSet, which keeps time-stamped records of one table in INI files below a root
 * folder, by default one folder per day and one file per hour. Each file has a Header section
 * holding RecordCount and R0, R1, … keys with the record times, and one section per record holding
 * its field values. The DataSet fixture points a set at a temporary folder with three fields, and
 * the tests read those files back with TIniFile. They cover the file layout, field conversions,
 * record order, time ranges, damaged headers, configuration errors and decimal separators under
 * different locales. TRecordingDialogs collects the message boxes the set shows, so the tests can
 * check them.
 */
#include "BusTestSupport.h"
#include "CommaLocale.h"
#include "TempFolder.h"
#include "components/Inidataset.h"
#include "config/IniFile.h"
#include "eventlog/Utils.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Every moment falls in the same month, so only the day picks the day folder and only the hour
// picks the hour file.
TDateTime Moment(int day, int hour, int minute = 0, int second = 0, int ms = 0)
{
    return EncodeDateTime({2013, 12, day, hour, minute, second, ms});
}

class DataSet : public ::testing::Test {
protected:
    // Configures the set but leaves it inactive, so each test can change settings before it calls
    // SetActive.
    void SetUp() override { Configure(set, "Temp"); }

    void Configure(TIniDataSet& s, const std::string& table)
    {
        s.SetRootDir(dir.Path().string());
        s.SetTableName(table);
        // Field names are looked up whatever their case: Values reads "value" and FieldByName
        // finds "VALUE".
        s.SetFieldList({"RecordTime", "Value", "Note"});
    }

    // Appends a record with its Value field.
    void Add(TIniDataSet& s, TDateTime t, const std::string& value)
    {
        // A failed ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_TRUE(s.Append(t));
        ASSERT_TRUE(s.SetFieldValByName("Value", value));
    }

    // Every record's Value, visiting the set from the first record on.
    std::vector<std::string> Values(TIniDataSet& s)
    {
        std::vector<std::string> values;
        // First returns false on an empty set, so an empty set gives an empty vector.
        for (bool more = s.First(); more; more = s.Next())
            values.push_back(s.GetFieldValByName("value"));
        return values;
    }

    void Reopen(TIniDataSet& s)
    {
        // Deactivating and then activating reloads from disk, so the checks that follow see only
        // what was written to the files, not cached values.
        s.SetActive(false);
        s.SetActive(true);
        ASSERT_TRUE(s.GetActive());
    }

    // Members are destroyed in reverse order: set goes first, then dialogs, then the folder it
    // wrote into.
    TTempFolder dir{"vireya-inids"};
    TRecordingDialogs dialogs;
    TIniDataSet set;
};

TEST_F(DataSet, RecordGoesIntoTheFileOfItsDayAndHour)
{
    set.SetActive(true);
    ASSERT_TRUE(set.GetActive());
    const TDateTime t = Moment(10, 14, 3);
    ASSERT_TRUE(set.Append(t));
    // The path is the day folder, then the table name with the hour as two digits, then .TRD.
    const fs::path file = dir.Path() / "2013_12_10.TRD" / "Temp14.TRD";
    EXPECT_EQ(set.FileNameByTime(t), file.string());
    ASSERT_TRUE(fs::exists(file));
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Header", "RecordCount", -1), 1);
    // R0 holds the record's time as text; reading it back must give the appended time to within
    // 1e-9 of a day.
    EXPECT_NEAR(TIniDataSet::StringToDouble(ini.ReadString("Header", "R0", "")), t, 1e-9);
    EXPECT_EQ(ini.ReadString("R0", "Value", "missing"), "");
    EXPECT_EQ(ini.ReadString("R0", "Note", "missing"), "");
    // The local record number is the record's place within its hour file; this is the first record
    // there.
    EXPECT_EQ(set.GetLocalRecordNumber(), 0);
    EXPECT_EQ(set.GetRecordCount(), 1);

    // Without day folders and hours: one file per table at the root.
    TIniDataSet flat;
    Configure(flat, "Flat");
    // With both layouts off, every record of the table goes into a single file at the root.
    flat.SetDayToDir(false);
    flat.SetHourToFile(false);
    flat.SetActive(true);
    ASSERT_TRUE(flat.Append(t));
    EXPECT_TRUE(fs::exists(dir.Path() / "Flat.TRD"));
}

TEST_F(DataSet, FieldsAreWrittenAndReadBack)
{
    set.SetActive(true);
    ASSERT_TRUE(set.Append(Moment(10, 9)));
    EXPECT_NE(set.FieldByName("VALUE"), nullptr);
    EXPECT_EQ(set.FieldByName("Missing"), nullptr);
    // The fields of the set as it is now (reopening makes new ones).
    const auto value = [&] { return set.FieldByName("Value"); };
    struct Case {
        std::function<bool()> Set;
        std::string Text;
    };
    // Each setter writes to the file at once, because the value is checked only after a reopen. A
    // float keeps eight significant digits (3.14159265 becomes 3.1415927), -1e-8 is stored as "0",
    // and true as "1".
    const Case cases[] = {
        {[&] { return value()->SetAsFloat(3.14159265); }, "3.1415927"},
        {[&] { return value()->SetAsFloat(-0.00000001); }, "0"},
        {[&] { return value()->SetAsInteger(-42); }, "-42"},
        {[&] { return value()->SetAsBool(true); }, "1"},
        {[&] { return value()->SetString("text with spaces"); }, "text with spaces"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.Set());
        Reopen(set);
        EXPECT_EQ(set.GetFieldValByName("Value"), c.Text);
    }
    // A value with a line break is refused and the stored value is kept.
    EXPECT_FALSE(set.SetFieldValByName("Value", "two\nlines"));
    EXPECT_EQ(set.GetFieldValByName("Value"), "text with spaces");
    // The RecordTime field reads the record's time as FloatToText writes it.
    EXPECT_EQ(set.GetFieldValByName("RecordTime"), FloatToText(Moment(10, 9)));
}

TEST_F(DataSet, FieldConversions)
{
    set.SetActive(true);
    ASSERT_TRUE(set.Append(Moment(10, 9)));
    TIniField& field = *set.FieldByName("Note");
    struct Case {
        std::string Text;
        double Float;
        int Integer;
        bool Bool;
    };
    // The integer part is truncated toward zero (-2.7 gives -2). A comma works as a separator.
    // Text that is no number, and empty text, read as 0. The Bool value follows the integer part,
    // so 0.4 truncates to 0 and reads false.
    const Case cases[] = {
        {"-2.7", -2.7, -2, true}, {"0,4", 0.4, 0, false}, {"abc", 0, 0, false}, {"", 0, 0, false}, {"1e3", 1000, 1000, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(field.SetString(c.Text));
        EXPECT_DOUBLE_EQ(field.GetAsFloat(), c.Float) << c.Text;
        EXPECT_EQ(field.GetAsInteger(), c.Integer) << c.Text;
        EXPECT_EQ(field.GetAsBool(), c.Bool) << c.Text;
    }
}

TEST_F(DataSet, DateTimeSetOnlyInTheCacheIsRefreshedFromTheFile)
{
    set.SetActive(true);
    ASSERT_TRUE(set.Append(Moment(10, 9)));
    TIniField& note = *set.FieldByName("Note");
    ASSERT_TRUE(note.SetString("stored"));
    // SetAsDateTime changes only the cached value; reading it gives the time after a round trip
    // through its text form.
    note.SetAsDateTime(Moment(1, 1));
    EXPECT_EQ(note.GetAsDateTime(), TIniDataSet::StringToDouble(FloatToText(Moment(1, 1))));
    // Refresh reloads from the file, which still holds the string written before.
    EXPECT_TRUE(note.Refresh());
    EXPECT_EQ(note.GetString(), "stored");
}

TEST_F(DataSet, SecondAppendOfOneMomentIsRefusedUnlessAppending)
{
    set.SetActive(true);
    set.SetAppendMode(false);
    EXPECT_TRUE(set.Append(Moment(10, 9)));
    // With append mode off, a second record at the same moment is refused; with it on, the same
    // moment gives a second record.
    EXPECT_FALSE(set.Append(Moment(10, 9)));
    set.SetAppendMode(true);
    EXPECT_TRUE(set.Append(Moment(10, 9)));
    EXPECT_EQ(set.GetRecordCount(), 2);
}

TEST_F(DataSet, RecordsComeInFileNameOrder)
{
    set.SetActive(true);
    // The records go in out of time order. After the reload they come back by day folder, then
    // hour file, then place within the file: a (day 10, 23 h), b (11, 9 h), c and d (11, 15 h).
    Add(set, Moment(11, 15), "c");
    Add(set, Moment(11, 9), "b");
    Add(set, Moment(10, 23), "a");
    Add(set, Moment(11, 15, 30), "d");
    Reopen(set);
    EXPECT_EQ(Values(set), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(set.Last());
    EXPECT_EQ(set.GetFieldValByName("Value"), "d");
    // d is the second record in the 15-hour file, so its local number is 1.
    EXPECT_EQ(set.GetLocalRecordNumber(), 1);
    EXPECT_TRUE(set.Prior());
    EXPECT_EQ(set.GetFieldValByName("Value"), "c");
    // With four records the valid numbers are 0 to 3; 4 and -1 are refused.
    EXPECT_FALSE(set.GotoRecordNumber(4));
    EXPECT_FALSE(set.GotoRecordNumber(-1));
}

TEST_F(DataSet, RecordAppendedAfterLoadingFindsItsOwnSection)
{
    set.SetActive(true);
    Add(set, Moment(10, 9), "a");
    Add(set, Moment(10, 10), "b");
    Reopen(set);
    // Appended after the reload, c goes to the end of the set's list (number 2) even though its
    // time falls between a and b; in the 9-hour file it is the second record.
    Add(set, Moment(10, 9, 30), "c");
    EXPECT_TRUE(set.GotoRecordNumber(2));
    EXPECT_EQ(set.GetLocalRecordNumber(), 1);
    EXPECT_EQ(set.GetFieldValByName("Value"), "c");
    EXPECT_TRUE(set.First());
    EXPECT_EQ(set.GetFieldValByName("Value"), "a");
}

TEST_F(DataSet, TablesWhoseNamesShareABeginningStayApart)
{
    TIniDataSet longer;
    Configure(longer, "Temperature");
    longer.SetActive(true);
    Add(longer, Moment(10, 9), "long");
    set.SetActive(true);
    // Both tables write into the same day folder, and "Temp" is the start of "Temperature";
    // loading one table must not pick up the other table's files.
    Add(set, Moment(10, 9, 1), "short");
    Reopen(set);
    EXPECT_EQ(Values(set), std::vector<std::string>{"short"});
    Reopen(longer);
    EXPECT_EQ(Values(longer), std::vector<std::string>{"long"});
}

TEST_F(DataSet, RangeOfOneDayLoadsWhatLiesWithinHalfASecond)
{
    set.SetActive(true);
    Add(set, Moment(9, 23, 59, 59, 700), "day 9");
    Add(set, Moment(10, 0, 59, 59, 300), "half a second early");
    Add(set, Moment(10, 0, 59, 59, 600), "four tenths early");
    Add(set, Moment(10, 12), "noon");
    Add(set, Moment(10, 13, 0, 0, 400), "four tenths late");
    Add(set, Moment(10, 13, 0, 0, 700), "too late");
    Add(set, Moment(11, 0), "day 11");
    // Records within half a second of the range ends load, and the others do not. Before the 1 h
    // start, 0.4 s early is in and 0.7 s early is out; after the 13 h end, 0.4 s late is in and
    // 0.7 s late is out.
    ASSERT_TRUE(set.SetRange(Moment(10, 1), Moment(10, 13)));
    EXPECT_TRUE(set.GetRangeIsOn());
    EXPECT_EQ(Values(set), (std::vector<std::string>{"four tenths early", "noon", "four tenths late"}));
    // While a range is on, a record outside it cannot be appended; CancelRange brings back all
    // seven records.
    EXPECT_FALSE(set.Append(Moment(11, 0)));
    EXPECT_TRUE(set.CancelRange());
    EXPECT_EQ(set.GetRecordCount(), 7);
}

TEST_F(DataSet, MissingHeaderKeyInARangeSearchIsADamagedFile)
{
    set.SetActive(true);
    for (int i = 0; i < 11; ++i)
        Add(set, Moment(10, 9, i), std::to_string(i));
    const fs::path file = dir.Path() / "2013_12_10.TRD" / "Temp09.TRD";
    TIniFile ini(file);
    // R8's time is read before R5 is blanked, so R8's record can be found in the set's list
    // afterwards.
    const std::string r8 = ini.ReadString("Header", "R8", "");
    ini.WriteString("Header", "R5", "");
    ini.UpdateFile();
    ASSERT_TRUE(set.SetRange(Moment(10, 9), Moment(10, 10)));
    // The blanked key's record is left out, so 10 of the 11 records remain.
    ASSERT_EQ(set.GetRecordCount(), 10);
    const auto& list = set.GetRecordList();
    // If R8's time were missing from the list, k would equal the list size and the
    // GotoRecordNumber check would fail.
    const int k = static_cast<int>(std::find(list.begin(), list.end(), r8) - list.begin());
    // Going to a record listed after the blank key reports a damaged file and leaves no local
    // record number (-1).
    EXPECT_TRUE(set.GotoRecordNumber(k));
    EXPECT_EQ(set.GetLocalRecordNumber(), -1);
    EXPECT_EQ(dialogs.Boxes(), (std::vector<TRecordingDialogs::TBox>{{"Ошибка", "Файл поврежден!"}}));
    // Nothing is written into a record the file does not list.
    EXPECT_FALSE(set.SetFieldValByName("Value", "x"));
}

TEST_F(DataSet, DamagedHeadersLoadWhatTheyHold)
{
    const fs::path folder = dir.Path() / "2013_12_10.TRD";
    fs::create_directories(folder);
    const std::string t = FloatToText(Moment(10, 8));
    struct Case {
        const char* Name;
        std::string Text;
        int Records;
    };
    // Only header keys holding a valid time count. A missing Header gives nothing, and an empty or
    // missing R key is skipped. A huge RecordCount loads just the keys that exist, and a negative
    // one loads none. A time that is not a number, or one before 1899 (a negative day count), is
    // dropped.
    const Case cases[] = {
        {"no header", "[R0]\nValue=1\n", 0},
        {"count without keys", "[Header]\nRecordCount=3\n", 0},
        {"empty and missing keys", "[Header]\nRecordCount=3\nR0=" + t + "\nR1=\n", 1},
        {"count beyond all reason", "[Header]\nRecordCount=2000000000\nR0=" + t + "\n", 1},
        {"negative count", "[Header]\nRecordCount=-4\nR0=" + t + "\n", 0},
        {"time that is no number", "[Header]\nRecordCount=1\nR0=yesterday\n", 0},
        {"time before 1899", "[Header]\nRecordCount=1\nR0=-3\n", 0},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same 8-hour file before the reload.
        WriteFileText(folder / "Temp08.TRD", c.Text);
        Reopen(set);
        EXPECT_EQ(set.GetRecordCount(), c.Records) << c.Name;
    }
}

TEST_F(DataSet, OpeningNeedsItsNamesAndAFolder)
{
    TIniDataSet unnamed;
    // Without a root folder and a table name, opening fails and Append is refused.
    unnamed.SetActive(true);
    EXPECT_FALSE(unnamed.GetActive());
    EXPECT_FALSE(unnamed.Append(Moment(10, 9)));
    WriteFileText(dir.Path() / "plain-file", "x");
    // A root that is a plain file rather than a folder also leaves the set inactive; the two boxes
    // come in the order the failures happened.
    set.SetRootDir((dir.Path() / "plain-file").string());
    set.SetActive(true);
    EXPECT_FALSE(set.GetActive());
    EXPECT_EQ(dialogs.Boxes(), (std::vector<TRecordingDialogs::TBox>{{"Error", "Set RootDir and TableName!"},
                                                                     {"Error", "Invalid RootDir!"}}));
}

TEST_F(DataSet, FieldListIsBoundedAtFiftyNames)
{
    // 51 names are refused: the three names set earlier stay and one box is shown. 50 names are
    // taken, even though every one of them is the same.
    std::vector<std::string> names(51, "F");
    set.SetFieldList(names);
    EXPECT_EQ(set.GetFieldList().size(), 3u);
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    names.pop_back();
    set.SetFieldList(names);
    EXPECT_EQ(set.GetFieldList().size(), 50u);
}

TEST(DataSetNumbers, EitherDecimalSeparatorReadsBack)
{
    struct Case {
        const char* Text;
        double Value;
    };
    // Surrounding spaces are ignored; "1,5,5" gives 0, not a partly read number; an exponent is
    // accepted.
    const Case cases[] = {{"", 0}, {"41618,5", 41618.5}, {"41618.5", 41618.5}, {" 2 ", 2},
                          {"1,5,5", 0}, {"abc", 0}, {"-1.25E2", -125}};
    for (const auto& c : cases)
        EXPECT_EQ(TIniDataSet::StringToDouble(c.Text), c.Value) << c.Text;
}

// Under this fixture's locale, numbers are written with a comma, as the check on the file's text
// shows.
class DataSetAcrossLocales : public CommaLocale {
protected:
    TTempFolder dir{"vireya-inids-locale"};
};

// Written where the separator is a comma, read where it is a point, and the
// other way round.
TEST_F(DataSetAcrossLocales, TimesWrittenWithEitherSeparatorAreRead)
{
    const TDateTime commaTime = Moment(10, 9, 30, 15);
    const TDateTime pointTime = Moment(10, 9, 45, 20);
    const auto add = [&](TDateTime t) {
        TIniDataSet s;
        s.SetRootDir(dir.Path().string());
        s.SetTableName("Temp");
        s.SetActive(true);
        ASSERT_TRUE(s.Append(t));
    };
    add(commaTime);
    // The second time is written under the C locale, so the one hour file ends up holding both a
    // comma and a point.
    std::setlocale(LC_ALL, "C");
    add(pointTime);
    const std::string text = ReadFileText(dir.Path() / "2013_12_10.TRD" / "Temp09.TRD");
    EXPECT_NE(text.find(','), std::string::npos);
    EXPECT_NE(text.find('.'), std::string::npos);
    // A locale the system does not have makes setlocale return null, and the ASSERT ends the test
    // there.
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        TIniDataSet s;
        s.SetRootDir(dir.Path().string());
        s.SetTableName("Temp");
        s.SetActive(true);
        ASSERT_EQ(s.GetRecordCount(), 2) << locale;
        ASSERT_TRUE(s.Last());
        EXPECT_NEAR(s.GetRecordTime(), pointTime, 1e-9) << locale;
        // Both records are in one hour file, so the later one has local number 1.
        EXPECT_EQ(s.GetLocalRecordNumber(), 1) << locale;
        ASSERT_TRUE(s.First());
        EXPECT_NEAR(s.GetRecordTime(), commaTime, 1e-9) << locale;
    }
}

}  // namespace
