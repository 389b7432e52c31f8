// A run without a window maps none of the window's libraries: the program
// loads its window module only when it opens the window, so Qt's widgets,
// painting and D-Bus, OpenGL and the X client libraries stay out of a
// headless service's memory, whichever way it came to run headless.
#include "MappedLibraries.h"
#include "Plant.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct THeadlessWay {
    const char* Name;
    std::vector<std::string> Environment;  // for env(1): what to unset or set
    bool HeadlessOption;
    std::string Said;  // on standard error
};

TEST(HeadlessLibraries, NoWindowLibraryIsMapped)
{
    const std::vector<THeadlessWay> ways = {
        {"--headless", {"DISPLAY=:4711"}, true, ""},
        {"no DISPLAY", {"-u", "DISPLAY"}, false, "vireya: no display (DISPLAY is not set); running headless\n"},
        {"a display that does not open", {"DISPLAY=:4711"}, false,
         "vireya: the display :4711 cannot be opened; running headless\n"},
    };
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    plant.WriteIni();
    for (const THeadlessWay& way : ways) {
        SCOPED_TRACE(way.Name);
        std::vector<std::string> argv = {"env", "-u", "QT_QPA_PLATFORM"};
        argv.insert(argv.end(), way.Environment.begin(), way.Environment.end());
        argv.insert(argv.end(), {TServiceProcess::Program(), "--home", plant.Home.Path().string()});
        if (way.HeadlessOption)
            argv.push_back("--headless");
        plant.Service.Start(argv);
        ASSERT_TRUE(plant.StateAdvances(60000)) << plant.Service.LogText();
        EXPECT_EQ(MappedGuiLibraries(plant.Service.Id()), std::vector<std::string>{});
        const TChildResult end = plant.Service.Stop(SIGTERM, 30000);
        EXPECT_EQ(end.ExitCode, 0);
        EXPECT_EQ(end.Err, way.Said);
    }
}

}  // namespace
