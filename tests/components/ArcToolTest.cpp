#include "ChildProcess.h"
#include "TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class ArcTool : public ::testing::Test {
protected:
    TChildResult Run(std::vector<std::string> args, const std::string& input = {})
    {
        args.insert(args.begin(), VIREYA_ARC);
        return RunProcess(args, input);
    }

    std::string File(const std::string& name = "plant.arc") const { return (dir.Path() / name).string(); }

    TTempFolder dir{"vireya-arc-tool"};
};

TEST_F(ArcTool, RecordsWrittenAreDumpedInTimeOrder)
{
    ASSERT_EQ(Run({"create", File(), "3"}).ExitCode, 0);
    EXPECT_EQ(fs::file_size(File()), 6416u + 3 * 691200u);
    const auto appended = Run({"append", File()},
                              "2024-03-02 12:00:00,1,2,3\r\n"
                              "2024-03-01 00:00:05,10,20,30\n"
                              "\n"
                              "2024-03-01 00:00:01,65535,0,7\n"
                              "2024-03-01 23:59:59,4,5,6\n");
    ASSERT_EQ(appended.ExitCode, 0) << appended.Err;
    EXPECT_EQ(Run({"days", File()}).Out, "2024-03-01\n2024-03-02\n");
    struct Case {
        const char* From;
        const char* To;
        std::string Out;
    };
    const Case cases[] = {
        {"2024-03-01 00:00:00", "2024-03-02 23:59:59",
         "2024-03-01 00:00:01,65535,0,7\n2024-03-01 00:00:05,10,20,30\n2024-03-01 23:59:59,4,5,6\n"
         "2024-03-02 12:00:00,1,2,3\n"},
        {"2024-03-01 00:00:02", "2024-03-01 23:59:59", "2024-03-01 00:00:05,10,20,30\n2024-03-01 23:59:59,4,5,6\n"},
        {"2024-03-02 12:00:00", "2024-03-02 12:00:00", "2024-03-02 12:00:00,1,2,3\n"},
        {"2024-03-03 00:00:00", "2025-01-01 00:00:00", ""},
    };
    for (const auto& c : cases) {
        const auto dumped = Run({"dump", File(), c.From, c.To});
        EXPECT_EQ(dumped.ExitCode, 0) << dumped.Err;
        EXPECT_EQ(dumped.Out, c.Out) << c.From << " - " << c.To;
    }
}

TEST_F(ArcTool, ThirdDayTakesTheOldestDaysPlaceInATwoDayFile)
{
    ASSERT_EQ(Run({"create", File(), "2"}).ExitCode, 0);
    ASSERT_EQ(Run({"append", File()}, "2024-03-01 10:00:00,1,1,1\n2024-03-02 10:00:00,2,2,2\n").ExitCode, 0);
    ASSERT_EQ(Run({"append", File()}, "2024-03-03 10:00:00,3,3,3\n").ExitCode, 0);
    EXPECT_EQ(Run({"days", File()}).Out, "2024-03-02\n2024-03-03\n");
    EXPECT_EQ(Run({"dump", File(), "2024-03-01 00:00:00", "2024-03-31 00:00:00"}).Out,
              "2024-03-02 10:00:00,2,2,2\n2024-03-03 10:00:00,3,3,3\n");
}

TEST_F(ArcTool, BadCommandLinesExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"list", File()},
        {"create", File()},
        {"create", File(), "x"},
        {"create", File(), "1"},
        {"create", File(), "367"},
        {"create", File(), "3", "extra"},
        {"days"},
        {"dump", File(), "2024-03-01", "2024-03-02 00:00:00"},
        {"dump", File(), "2024-02-30 00:00:00", "2024-03-02 00:00:00"},
        {"dump", File(), "2024-03-02 00:00:00", "2024-03-01 00:00:00"},
        {"dump", File(), "2024-03-01 24:00:00", "2024-03-02 00:00:00"},
    };
    for (const auto& args : cases) {
        const auto result = Run(args);
        EXPECT_EQ(result.ExitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.Err.find("usage: vireya-arc"), std::string::npos) << ::testing::PrintToString(args);
    }
    EXPECT_FALSE(fs::exists(File()));
    const auto help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("vireya-arc dump FILE FROM TO"), std::string::npos);
}

TEST_F(ArcTool, FailedWorkExitsWithOneAndSaysWhy)
{
    WriteFileText(File("damaged.arc"), std::string(6416 + 691200, '\0'));
    ASSERT_EQ(Run({"create", File(), "2"}).ExitCode, 0);
    struct Case {
        std::vector<std::string> Args;
        std::string Input;
        std::string Error;
    };
    const Case cases[] = {
        {{"days", File("missing.arc")}, "", "missing.arc: no such archive"},
        {{"append", File("missing.arc")}, "", "no such archive"},
        {{"days", File("damaged.arc")}, "", "Ошибка: Неправильный файл архива!"},
        {{"create", File(), "2"}, "", "exists; it is not replaced"},
        {{"create", File("no-folder/new.arc"), "2"}, "", "Не могу создать архив - проверте имя файла."},
        {{"append", File()}, "2024-03-01 00:00:01,1,2,3\n2024-03-01 00:00:02,1,2\n", "line 2:"},
        {{"append", File()}, "2024-03-01 00:00:03,65536,0,0\n", "line 1:"},
        {{"append", File()}, "2024-03-01 00:00:03,-1,0,0\n", "line 1:"},
        {{"append", File()}, "2024-03-01T00:00:03,1,0,0\n", "line 1:"},
    };
    for (const auto& c : cases) {
        const auto result = Run(c.Args, c.Input);
        EXPECT_EQ(result.ExitCode, 1) << ::testing::PrintToString(c.Args);
        EXPECT_NE(result.Err.find(c.Error), std::string::npos) << result.Err;
    }
    EXPECT_FALSE(fs::exists(File("missing.arc")));
    EXPECT_FALSE(fs::exists(File("no-folder")));
    // The records before a bad line are kept.
    EXPECT_EQ(Run({"dump", File(), "2024-03-01 00:00:00", "2024-03-01 23:59:59"}).Out, "2024-03-01 00:00:01,1,2,3\n");
}

}  // namespace
