#include "ServiceFixture.h"

#include "EventRing.h"
#include "platform/Beep.h"
#include "platform/HomeDir.h"

namespace fs = std::filesystem;

std::vector<std::uint32_t> TServiceFixture::Sleeps;
int TServiceFixture::Beeps = 0;

namespace {

// A test program with widgets makes its own QApplication first.
void Application()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_acquisition";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The service reads the home folder when it is made.
const fs::path& UseHome(const fs::path& home)
{
    Application();
    platform::SetHomeDir(home);
    return home;
}

}  // namespace

TServiceFixture::TServiceFixture(const TServiceOptions& options)
    : Home(UseHome(HomeFolder.Path())), Service(options)
{
    TakeEvents();
    Sleeps.clear();
    Beeps = 0;
    Service.SleepFunction = [](std::uint32_t ms) { Sleeps.push_back(ms); };
    platform::SetBeepFunction([] { ++Beeps; });
}

TServiceFixture::~TServiceFixture()
{
    platform::SetBeepFunction(nullptr);
}

void TServiceFixture::PutIni(const std::string& content) const
{
    WriteFileText(Service.IniFileName, content);
}

std::string TServiceFixture::IniText() const
{
    return ReadFileText(Service.IniFileName);
}

std::vector<std::string> TServiceFixture::TakeEvents()
{
    return ::TakeEvents();
}
