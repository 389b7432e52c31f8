// packaging/vireya.service as systemd's own tool judges it.
#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::string Unit = std::string(VIREYA_SOURCE_DIR) + "/packaging/vireya.service";
const char* const Analyze = "/usr/bin/systemd-analyze";

class UnitFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(Analyze))
            GTEST_SKIP() << Analyze << " is missing (package systemd): the unit is not checked";
    }
};

// verify wants the program where ExecStart names it; the unit is checked
// with the build's program in that place, every other line as shipped.
TEST_F(UnitFile, VerifiesCleanly)
{
    TTempFolder folder{"vireya_unit"};
    std::string text = ReadFileText(Unit);
    const std::string installed = "/usr/local/bin/vireya ";
    const std::size_t at = text.find("ExecStart=" + installed);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at + 10, installed.size(), std::string(VIREYA_BINARY) + " ");
    WriteFileText(folder.Path() / "vireya.service", text);
    const TChildResult result = RunProcess({Analyze, "verify", (folder.Path() / "vireya.service").string()});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
}

TEST_F(UnitFile, ExposureIsAtMostTwo)
{
    const TChildResult result = RunProcess({Analyze, "security", "--offline=true", Unit});
    std::smatch level;
    const std::regex overall("Overall exposure level for vireya\\.service: ([0-9]+\\.[0-9])");
    ASSERT_TRUE(std::regex_search(result.Out, level, overall)) << result.Out << result.Err;
    EXPECT_LE(std::stod(level[1]), 2.0) << result.Out;
}

}  // namespace
