/*
 * Implements the shared service fixture. The constructor points the platform home folder at a
 * temporary folder before the service is built, empties the event ring, shortens the loader's
 * connect pause and routes beeps into a static counter; the destructor removes the beep hook.
 * LoadConfig and Tick turn the service's callback and signals into blocking calls by pumping Qt
 * events until one of them reports an end.
 */
#include "ServiceFixture.h"

#include "EventRing.h"
#include "WaitUntil.h"
#include "platform/Beep.h"
#include "platform/HomeDir.h"

namespace fs = std::filesystem;

// It is static so the captureless beep hook can reach it; each fixture constructor resets it to 0.
int TServiceFixture::Beeps = 0;

namespace {

// A test program with widgets makes its own QApplication first.
void Application()
{
    // An existing application is kept. Otherwise one function-static QCoreApplication is made and
    // lives until the program exits.
    if (QCoreApplication::instance())
        return;
    // argc and argv are static because QCoreApplication needs them valid for its whole life.
    static int argc = 1;
    static char name[] = "test_acquisition";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The service reads the home folder when it is made.
const fs::path& UseHome(const fs::path& home)
{
    // Runs from Home's member initializer, which comes before Service in declaration order, so the
    // service sees this folder when it is built.
    Application();
    platform::SetHomeDir(home);
    return home;
}

}  // namespace

TServiceFixture::TServiceFixture(const TServiceOptions& options)
    : Home(UseHome(HomeFolder.Path())), Service(Parts, options)
{
    // Drains events left over from earlier tests or from construction, so each test reads only its
    // own.
    TakeEvents();
    Beeps = 0;
    // Cuts the pause between connect attempts so tests against a dead server finish quickly.
    Parts.Loader.ConnectPauseMs = 10;
    platform::SetBeepFunction([] { ++Beeps; });
}

TServiceFixture::~TServiceFixture()
{
    // Removes the hook so no beep after the fixture's lifetime touches the counter.
    platform::SetBeepFunction(nullptr);
}

bool TServiceFixture::LoadConfig()
{
    if (!Parts.Loader.ReadConfigFile())
        return false;
    bool ended = false, connected = false;
    // The callback receives whether the server was reached; ended tells the wait loop to stop.
    Parts.Loader.Load(false, [&](bool reached) {
        ended = true;
        connected = reached;
    });
    // If the callback never runs within the wait, connected stays false and the load counts as
    // failed.
    WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return ended;
        },
        20000, 1);
    return connected;
}

std::vector<std::string> TServiceFixture::Tick()
{
    bool done = false;
    // Either signal ends the wait: a tick that begins a load round ends with Loaded rather than
    // Ticked.
    const auto ticked = QObject::connect(&Service, &TServiceControl::Ticked, [&] { done = true; });
    const auto loaded = QObject::connect(&Service, &TServiceControl::Loaded, [&] { done = true; });
    WaitUntil(
        [&] {
            Service.TimerUpdateTimer();
            QCoreApplication::processEvents();
            return done;
        },
        30000, 1);
    // Both connections are dropped because their lambdas capture the local done, which dies when
    // Tick returns.
    QObject::disconnect(ticked);
    QObject::disconnect(loaded);
    return TakeEvents();
}

void TServiceFixture::PutIni(const std::string& content) const
{
    WriteFileText(Parts.Loader.IniFileName, content);
}

std::string TServiceFixture::IniText() const
{
    return ReadFileText(Parts.Loader.IniFileName);
}

bool TServiceFixture::ToldNoServer(const std::vector<std::string>& events)
{
    const std::string answer = "Ответ при подключении: ";
    // Requires exactly two events: first the answer prefix followed by some text, then the failure
    // line.
    return events.size() == 2 && events[0].rfind(answer, 0) == 0 && events[0].size() > answer.size() &&
           events[1] == "Не могу подключиться к MySQL cерверу.";
}

std::vector<std::string> TServiceFixture::TakeEvents()
{
    // The global qualifier calls the free TakeEvents; an unqualified name would resolve to this
    // member itself.
    return ::TakeEvents();
}
