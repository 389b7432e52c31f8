#include "platform/FileMode.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The umask of the test process, put back afterwards.
class OpenUmask : public ::testing::Test {
protected:
    void SetUp() override { Previous = ::umask(0); }
    void TearDown() override { ::umask(Previous); }
    mode_t Previous = 0;
    TTempFolder Folder{"vireya_modes"};
};

// Whatever the umask lets through or takes away, a new file or folder has
// the mode asked for; one that exists keeps the plant's own.
TEST_F(OpenUmask, NewFilesAndFoldersGetTheirModeExistingOnesKeepTheirs)
{
    const struct {
        mode_t Umask;
        mode_t Mode;
    } cases[] = {{0000, 0600}, {0000, 0640}, {0077, 0640}, {0777, 0600}};
    int n = 0;
    for (const auto& c : cases) {
        ::umask(c.Umask);
        const fs::path file = Folder.Path() / ("f" + std::to_string(n));
        const fs::path folder = Folder.Path() / ("d" + std::to_string(n++)) / "LOG";
        ASSERT_TRUE(platform::CreateFileWithMode(file, c.Mode));
        ASSERT_TRUE(platform::CreateFolderWithMode(folder, 0750));
        EXPECT_EQ(ModeOf(file), c.Mode) << std::oct << c.Umask;
        EXPECT_EQ(ModeOf(folder), 0750u) << std::oct << c.Umask;
        EXPECT_EQ(ModeOf(folder.parent_path()), 0750u) << std::oct << c.Umask;
    }
    ::umask(0);
    const fs::path kept = Folder.Path() / "kept";
    WriteFileText(kept, "plant data");
    fs::permissions(kept, fs::perms(0644));
    const fs::path keptFolder = Folder.Path() / "keptLOG";
    fs::create_directory(keptFolder);
    fs::permissions(keptFolder, fs::perms(0755));
    EXPECT_TRUE(platform::CreateFileWithMode(kept, 0600));
    EXPECT_TRUE(platform::CreateFolderWithMode(keptFolder, 0750));
    EXPECT_EQ(ModeOf(kept), 0644u);
    EXPECT_EQ(ModeOf(keptFolder), 0755u);
    EXPECT_EQ(ReadFileText(kept), "plant data");
    // A file where a folder should be is no folder made.
    EXPECT_FALSE(platform::CreateFolderWithMode(kept, 0750));
}

}  // namespace
