// The real program with its window under a virtual display (Xvfb) on the
// demo plant. The operator's clicks come from outside, through xdotool: the
// program under test is the unmodified binary, and the clicks are real X
// events on its real window, as an operator's mouse makes them.
#include "MappedLibraries.h"
#include "Plant.h"

#include "window/StatePage.h"
#include "window/WindowStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

const std::string EndRow = "<<< Поток управления остановлен. >>>|СЛУЖБА ПРИЕМА";
const std::string StartRow = ">>> Запуск потока управления. <<<|СЛУЖБА ПРИЕМА";
const std::string FromCopyLine = "Сервер MySQL недоступен: сигналы загружены из локальной копии от ";

// An X server of the test's own; the display number is the one it chose.
class TVirtualDisplay {
public:
    TVirtualDisplay()
    {
        const auto file = Folder.Path() / "display";
        Server = std::make_unique<TChildProcess>(std::vector<std::string>{
            "sh", "-c",
            "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>" + file.string()});
        if (!WaitUntil([&] { return ReadFileText(file).find('\n') != std::string::npos; }, 20000))
            throw std::runtime_error("Xvfb did not start (package xvfb)");
        std::string number = ReadFileText(file);
        Name = ":" + number.substr(0, number.find('\n'));
    }
    ~TVirtualDisplay()
    {
        Server->Kill(SIGTERM);
        Server->Wait(5000);
    }
    std::string Name;

private:
    TTempFolder Folder{"vireya_xvfb"};
    std::unique_ptr<TChildProcess> Server;
};

class WindowRun : public ::testing::Test {
protected:
    WindowRun() : Plant(TPlant::DemoMap(1), TPlant::DemoMap(2))
    {
        setenv("DISPLAY", Display.Name.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
    }

    // The program's visible top-level window, once it is shown.
    std::string Window()
    {
        std::string id;
        WaitUntil(
            [&] {
                const TChildResult r = RunProcess(
                    {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(Plant.Service.Id())}, {},
                    10000);
                id = r.Out.substr(0, r.Out.find('\n'));
                return r.ExitCode == 0 && !id.empty();
            },
            60000, 200);
        return id;
    }
    // A click in the middle of a button of the state page.
    void Click(const std::string& window, const QRect& button)
    {
        const QPoint centre = button.center() + QPoint(2, windowstyle::TabBarHeight);
        const TChildResult r = RunProcess({"xdotool", "mousemove", "--window", window,
                                           std::to_string(centre.x()), std::to_string(centre.y()),
                                           "click", "1"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    TVirtualDisplay Display;
    TPlant Plant;
};

TEST_F(WindowRun, StopAndStartClickedInTheWindowStopAndStartStoring)
{
    Plant.WriteIni();
    Plant.Service.Start({TServiceProcess::Program(), "--home", Plant.Home.Path().string()});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << "no window shown";
    // The window came from the program's window module, with the toolkit's widgets.
    const auto libraries = MappedGuiLibraries(Plant.Service.Id());
    for (const char* name : {"libQt6Widgets", "libvireya-window"})
        EXPECT_NE(std::find(libraries.begin(), libraries.end(), name), libraries.end()) << name;
    ASSERT_TRUE(Plant.StateAdvances(60000)) << Plant.Service.LogText();

    Click(window, TStatePage::StopButtonRect);
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged("Прием прекращается по команде оператора."); },
                          10000));
    ASSERT_TRUE(WaitUntil([&] { return Plant.Journal().back() == EndRow; }, 20000));
    EXPECT_FALSE(Plant.StateAdvances(4000)) << "nothing is stored while stopped";

    Click(window, TStatePage::StartButtonRect);
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged("Прием запускается по команде оператора."); },
                          10000));
    EXPECT_TRUE(Plant.StateAdvances(30000)) << "storing again after Старт";

    const TChildResult end = Plant.Service.Stop(SIGTERM, 30000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err << " timed out " << end.TimedOut << " signal " << end.Signal;
    EXPECT_TRUE(Plant.Service.Logged("--> Завершение работы перед выгрузкой Windows <---"));
    EXPECT_EQ(Plant.Journal().back(), EndRow);
}

// A start while the server is away reads the plant with the layout of the
// last load in the window's run too, and goes back to the server once it
// answers; the spool takes what was read meanwhile.
TEST_F(WindowRun, AStartWhileTheServerIsAwayReadsFromTheLocalCopy)
{
    Plant.WriteIni();
    const std::vector<std::string> command{TServiceProcess::Program(), "--home", Plant.Home.Path().string()};
    Plant.Service.Start(command);
    ASSERT_TRUE(Plant.StateAdvances(60000)) << Plant.Service.LogText();
    Plant.Server.Stop();
    ASSERT_EQ(Plant.Service.Stop(SIGTERM, 30000).ExitCode, 0);
    const long long kept = Plant.SpoolRows("journal");

    Plant.Service.Start(command);
    ASSERT_FALSE(Window().empty()) << "no window shown\n" << Plant.Service.LogText();
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged(FromCopyLine); }, 60000)) << Plant.Service.LogText();
    ASSERT_TRUE(WaitUntil([&] { return Plant.SpoolRows("journal") > kept; }, 30000))
        << "the acquisition keeps its start row\n" << Plant.Service.LogText();

    Plant.Server.Start();
    EXPECT_TRUE(WaitUntil([&] { return Plant.SpoolRows() == 0 && Plant.StateAdvances(3000); }, 90000))
        << Plant.Service.LogText();
    const std::vector<std::string> journal = Plant.Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), StartRow), 2) << ::testing::PrintToString(journal);
    const TChildResult end = Plant.Service.Stop(SIGTERM, 30000);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

// Without a display the program is the headless service, and says so once.
TEST_F(WindowRun, NoDisplayRunsHeadlessAndSaysSoOnce)
{
    unsetenv("DISPLAY");
    Plant.WriteIni();
    Plant.Service.Start({TServiceProcess::Program(), "--home", Plant.Home.Path().string()});
    ASSERT_TRUE(Plant.StateAdvances(60000)) << Plant.Service.LogText();
    const TChildResult end = Plant.Service.Stop(SIGTERM, 30000);
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(end.Err, "vireya: no display (DISPLAY is not set); running headless\n");
    EXPECT_EQ(Plant.Service.CountLogged("Окно не открыто (no display (DISPLAY is not set)), служба работает без окна."),
              1);
}

}  // namespace
