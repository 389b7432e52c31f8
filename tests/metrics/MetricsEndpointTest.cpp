/*
 * Tests the HTTP metrics endpoint over loopback with a service fixture, along with the
 * listen-address probe and the ini key that sets the address. Scrapes go through HttpGet to a port
 * from UnusedTcpPort, and ticks are emitted by hand through the fixture's Ticked signal. This is
 * needed because the endpoint answers a scrape with the snapshot taken at the tick after it.
 */
#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsListen.h"

#include "HttpGet.h"
#include "ServiceFixture.h"
#include "TakenPort.h"
#include "TempFolder.h"
#include "UnusedPort.h"
#include "WaitUntil.h"

#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

namespace {

std::string Loopback(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Counts the events that contain part as a substring, so an event naming the address adds one
// however often the address appears in it.
long Count(const std::vector<std::string>& events, const std::string& part)
{
    return std::count_if(events.begin(), events.end(),
                         [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

// A scrape is served from the snapshot of the next tick; without ticks it
// still gets an answer, of the version alone. The answer is plain text even
// to a scraper that accepts gzip, as Prometheus does.
TEST(MetricsEndpoint, ServesTheSnapshotOfTheTickAfterTheScrape)
{
    TServiceFixture fixture;
    const int port = UnusedTcpPort();
    TMetricsEndpoint endpoint(fixture.Service, Loopback(port));
    ASSERT_TRUE(endpoint.Serving());
    int status = 0;
    const std::string before = HttpGet(port, "/metrics", status, "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ(status, 200);
    EXPECT_NE(before.find("vireya_build_info{version="), std::string::npos);
    // Before any tick the answer carries the build info but no service state.
    EXPECT_EQ(before.find("vireya_service_state"), std::string::npos);

    // The scrape runs on another thread because it blocks until a tick. The wait loop keeps
    // emitting Ticked until the future is ready.
    auto scrape = std::async(std::launch::async, [&] { return HttpGet(port, "/metrics", status); });
    ASSERT_TRUE(WaitUntil([&] {
        Q_EMIT fixture.Service.Ticked();
        return scrape.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }, 10000));
    const std::string after = scrape.get();
    EXPECT_EQ(status, 200);
    EXPECT_NE(after.find("vireya_service_state{state=\"not_loaded\"} 1"), std::string::npos) << after;
    EXPECT_NE(after.find("vireya_line_open{line=\"1\"} 0"), std::string::npos);
}

TEST(MetricsEndpoint, TakenPortIsLoggedOnceAndTheServiceRunsOn)
{
    TServiceFixture fixture;
    const TTakenPort taken;
    // TTakenPort already holds the port, so the endpoint cannot serve. The two ticks check that
    // the failure is logged once rather than per tick, and that the service state is left at
    // NotLoaded.
    TMetricsEndpoint endpoint(fixture.Service, Loopback(taken.Port));
    EXPECT_FALSE(endpoint.Serving());
    Q_EMIT fixture.Service.Ticked();
    Q_EMIT fixture.Service.Ticked();
    const auto events = TServiceFixture::TakeEvents();
    EXPECT_EQ(Count(events, Loopback(taken.Port)), 1);
    EXPECT_EQ(fixture.Service.State(), TServiceState::NotLoaded);
}

TEST(MetricsEndpoint, ProbeTellsATakenPortFromAFreeOne)
{
    const TTakenPort taken;
    // A taken port yields a non-empty message, and a free one yields an empty string.
    EXPECT_FALSE(ProbeMetricsListen(Loopback(taken.Port)).empty());
    EXPECT_EQ(ProbeMetricsListen(Loopback(UnusedTcpPort())), "");
}

TEST(MetricsListen, ReadsTheKeyTrimmedAndEmptyWhenAbsent)
{
    struct TCase {
        const char* Ini;
        const char* Address;
    } cases[] = {
        {"[MySQL]\nHostName=db\n", ""},
        {"[Metrics]\nMetricsListen=\n", ""},
        {"[Metrics]\nMetricsListen=   \n", ""},
        {"[Metrics]\nMetricsListen=127.0.0.1:9464\n", "127.0.0.1:9464"},
        {"[Metrics]\nMetricsListen= 0.0.0.0:9464 \n", "0.0.0.0:9464"},
    };
    TTempFolder folder("vireya_metrics_listen");
    for (const TCase& c : cases) {
        const auto file = folder.Path() / "vireya.INI";
        // Each case rewrites the same file. A missing key and a blank value both read as empty,
        // and spaces around the address are trimmed.
        std::ofstream(file) << c.Ini;
        EXPECT_EQ(ReadMetricsListen(TIniFile(file)), c.Address) << c.Ini;
    }
}

}  // namespace
