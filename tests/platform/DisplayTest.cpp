/*
 * Checks that platform::DisplayAvailable reports true under the offscreen platform, and false with
 * a reason in its out-parameter when DISPLAY is unset or names a display that cannot be opened;
 * TKeptVariable restores both variables afterwards.
 */
#include "platform/Display.h"

#include "MappedLibraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The environment variable `name` as it stood, put back at the end.
class TKeptVariable {
public:
    explicit TKeptVariable(const char* name) : Name(name)
    {
        const char* value = std::getenv(name);
        Had = value != nullptr;
        // Had tells an unset variable from one set to an empty string, so the destructor can unset
        // it rather than set it empty.
        Value = Had ? value : "";
    }
    ~TKeptVariable()
    {
        if (Had)
            setenv(Name, Value.c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    const char* Name;
    bool Had = false;
    std::string Value;
};

TEST(Display, OpenedOnlyWhenItCanBe)
{
    // Both keepers are made before any change, so their destructors undo every setenv and unsetenv
    // below.
    const TKeptVariable platform("QT_QPA_PLATFORM"), display("DISPLAY");
    std::string why;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(platform::DisplayAvailable(why));
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    EXPECT_FALSE(platform::DisplayAvailable(why));
    EXPECT_EQ(why, "no display (DISPLAY is not set)");
    setenv("DISPLAY", ":4711", 1);
    EXPECT_FALSE(platform::DisplayAvailable(why));
    EXPECT_EQ(why, "the display :4711 cannot be opened");
    // The X client library was loaded for the look alone.
    EXPECT_EQ(MappedGuiLibraries(getpid()), std::vector<std::string>{});
}

}  // namespace
