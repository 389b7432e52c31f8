#include "ServiceFixture.h"

#include "platform/Beep.h"
#include "platform/HomeDir.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<std::uint32_t> TServiceFixture::Sleeps;
int TServiceFixture::Beeps = 0;

namespace {

QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "test_acquisition";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

fs::path MadeHome()
{
    Application();
    const fs::path home = fs::temp_directory_path() / ("vireya_service_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    platform::SetHomeDir(home);
    return home;
}

}  // namespace

TServiceFixture::TServiceFixture()
    : Home(MadeHome())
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
    fs::remove_all(Home);
}

void TServiceFixture::PutIni(const std::string& content) const
{
    std::ofstream(Service.IniFileName, std::ios::binary) << content;
}

std::string TServiceFixture::IniText() const
{
    std::ifstream in(Service.IniFileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TServiceFixture::TakeEvents()
{
    std::vector<std::string> events;
    std::string text;
    TDateTime time = 0;
    std::uint32_t up = 0;
    std::int32_t kind = 0;
    while (EventFIFO().Get(text, time, up, kind))
        events.push_back(text);
    return events;
}
