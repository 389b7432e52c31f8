/*
 * Tests the text conversions. FloatToSqlStr writes numbers for SQL with a point and at most
 * fifteen significant digits, whatever the locale. SqlQuote quotes text for MySQL. TextToFloat,
 * FloatToText and FormatDecimals follow the locale's decimal separator. CountProcesses counts
 * running processes by executable file name, tested with copies of /bin/sleep run from two
 * temporary folders.
 */
#include "eventlog/Utils.h"

#include "CommaLocale.h"
#include "WaitUntil.h"
#include "db/SqlText.h"
#include "platform/HomeDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

TEST(FloatToSqlStr, GeneralFormatWithPoint)
{
    // Plain notation holds from 0.00001 up to fifteen integer digits. 1e-6 and 1e15 switch to an
    // upper-case E with no plus sign. Seventeen digits are rounded to fifteen, as in
    // 1.23456789012346E17.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {2.01, "2.01"},
        {100, "100"},
        {-0.5, "-0.5"},
        {12345.678, "12345.678"},
        {1.0 / 3, "0.333333333333333"},
        {0.00001, "0.00001"},
        {1e-6, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FloatToSqlStr(value), text) << value;
}

TEST(SqlQuote, EscapesInMySqlConvention)
{
    // An empty text becomes an unquoted NULL. Backslashes and both kinds of quote are escaped with
    // a backslash.
    EXPECT_EQ(SqlQuote(""), "NULL");
    EXPECT_EQ(SqlQuote("\\"), "'\\\\'");
    EXPECT_EQ(SqlQuote("Это 'тест'"), "'Это \\'тест\\''");
    EXPECT_EQ(SqlQuote("a\"b"), "'a\\\"b'");
}

namespace {

pid_t StartCopy(const std::filesystem::path& exe)
{
    // The child runs the copy with argument 30, so a copy of sleep lasts 30 seconds. If exec
    // fails, _exit leaves without running the parent's exit handlers.
    pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

TEST(CountProcesses, CountsCopiesFromAnyFolderByFileName)
{
    namespace fs = std::filesystem;

    const fs::path base = fs::temp_directory_path() / ("vireya_count_" + std::to_string(getpid()));
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    const std::string name = "VireyaSleep" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", base / "a" / name);
    fs::copy_file("/bin/sleep", base / "b" / name);
    // No copy runs yet, so the count is 0.
    EXPECT_EQ(CountProcesses((base / "a" / name).string()), 0);

    pid_t first = StartCopy(base / "a" / name);
    pid_t second = StartCopy(base / "b" / name);
    // The children need time to exec, so the count is polled for up to 10000 ms.
    EXPECT_TRUE(WaitUntil([&] { return CountProcesses((base / "a" / name).string()) == 2; }, 10000));
    // The letter case of the name does not matter.
    EXPECT_EQ(CountProcesses("/elsewhere/vireyasleep" + std::to_string(getpid())), 2);
    // A running copy whose file an upgrade replaced still counts.
    fs::remove(base / "a" / name);
    fs::copy_file("/bin/sleep", base / "a" / name);
    EXPECT_EQ(CountProcesses((base / "a" / name).string()), 2);
    // Each child is killed and reaped, so no zombie stays behind.
    for (pid_t pid : {first, second}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    fs::remove_all(base);
}

TEST_F(CommaLocale, SqlNumbersKeepThePointOperatorTextsUseTheComma)
{
    // Under the comma locale only SQL text keeps the point; operator text uses the comma.
    // TextToFloat takes "1,5" but refuses "1.5", leaving the value at 1.5.
    EXPECT_EQ(LocaleDecimalSeparator(), ',');
    EXPECT_EQ(FloatToSqlStr(12345.678), "12345.678");
    EXPECT_EQ(FloatToSqlStr(1e-6), "1E-6");
    EXPECT_EQ(FloatToText(1.5), "1,5");
    EXPECT_EQ(FormatDecimals(1.25, 2), "1,25");
    double value = 0;
    ASSERT_TRUE(TextToFloat("1,5", value));
    EXPECT_DOUBLE_EQ(value, 1.5);
    EXPECT_FALSE(TextToFloat("1.5", value));
    EXPECT_DOUBLE_EQ(value, 1.5);
}

TEST(TextToFloat, AcceptsNumbersOnly)
{
    const std::pair<const char*, double> good[] = {{"1.5", 1.5}, {" -2 ", -2}, {"+3e2", 300}, {"0", 0}};
    for (const auto& [text, expected] : good) {
        double value = -1;
        ASSERT_TRUE(TextToFloat(text, value)) << text;
        EXPECT_DOUBLE_EQ(value, expected) << text;
    }
    // Each refused text leaves the value at 7. Refused are empty and blank texts, trailing
    // letters, a second point, nan, inf and the out-of-range 1e999.
    for (const char* text : {"", "  ", "12a", "1,5", "abc", "1.5.1", "nan", "inf", "1e999"}) {
        double value = 7;
        EXPECT_FALSE(TextToFloat(text, value)) << text;
        EXPECT_EQ(value, 7) << text;
    }
    EXPECT_EQ(FloatToText(-0.25), "-0.25");
}

TEST(FormatDecimals, DisplayPatterns)
{
    // Values are rounded to at most the given decimals, with trailing zeros dropped: 1.234 gives
    // 1.23 and 0.1236 gives 0.124. -0.001 rounds to 0 without a sign.
    const std::tuple<double, int, const char*> cases[] = {
        {1.5, 2, "1.5"},  {1.234, 2, "1.23"},      {2, 2, "2"},      {-0.001, 2, "0"},
        {0.1236, 3, "0.124"}, {123456789.5, 3, "123456789.5"}, {-7.25, 3, "-7.25"}};
    for (const auto& [value, decimals, text] : cases)
        EXPECT_EQ(FormatDecimals(value, decimals), text) << value;
}

TEST(FloatToSqlStr, KeepsFifteenSignificantDigitsOfAnyValue)
{
    // The fixed seed makes the 200000 values the same on every run.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 200000; ++i) {
        const double x = mantissa(random) * std::pow(10.0, exponent(random));
        char expected[40];
        // "%.14e" gives fifteen significant digits, the precision FloatToSqlStr must keep. The two
        // texts are compared as parsed values.
        std::snprintf(expected, sizeof expected, "%.14e", x);
        const std::string text = FloatToSqlStr(x);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(expected, nullptr)) << text;
        // No comma, lower-case e or plus sign may appear in SQL text.
        ASSERT_EQ(text.find_first_of(",e+"), std::string::npos) << text;
    }
}
