#include "metrics/MetricsEndpoint.h"

#include "acquisition/ServiceControl.h"
#include "eventlog/Eventlog.h"
#include "metrics/SnapshotCollectable.h"

#include <CivetServer.h>
#include <prometheus/exposer.h>

#include <exception>
#include <strings.h>

namespace {

// One thread serves the scrapes: a few servers scrape each plant.
constexpr std::size_t ServingThreads = 1;

// Scrapes are answered uncompressed. Gzip took about half of a scrape's CPU
// for a body of some 12 kB, while every scraper reads a plain answer as well.
// prometheus-cpp compresses whenever the request accepts gzip, so the header
// is changed before the request reaches it; the request's headers live in the
// connection, which civetweb lets this callback change.
int AnswerUncompressed(mg_connection* connection)
{
    auto* request = const_cast<mg_request_info*>(mg_get_request_info(connection));
    for (int i = 0; i < request->num_headers; ++i)
        if (strcasecmp(request->http_headers[i].name, "Accept-Encoding") == 0)
            request->http_headers[i].value = "identity";
    return 0;  // civetweb goes on to serve the request
}

std::unique_ptr<prometheus::Exposer> Listen(const std::string& address, std::string& error)
{
    CivetCallbacks callbacks;
    callbacks.begin_request = AnswerUncompressed;
    try {
        return std::make_unique<prometheus::Exposer>(address, ServingThreads, &callbacks);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}

}  // namespace

TMetricsEndpoint::TMetricsEndpoint(TServiceControl& service, const std::string& address)
    : Service(service), Collectable(std::make_shared<TSnapshotCollectable>(Holder))
{
    std::string error;
    Exposer = Listen(address, error);
    if (!Exposer) {
        AddEvent(TEventLevel::Error, "Метрики не публикуются: адрес " + address + " не открыт (" + error + ").");
        return;
    }
    Exposer->RegisterCollectable(Collectable);
    connect(&Service, &TServiceControl::Ticked, this, &TMetricsEndpoint::PublishWhenWanted);
    AddEvent(TEventLevel::Info, "Метрики публикуются на http://" + address + "/metrics.");
}

TMetricsEndpoint::~TMetricsEndpoint()
{
    // The endpoint's threads end before the holder they read goes.
    Exposer.reset();
}

void TMetricsEndpoint::PublishWhenWanted()
{
    if (Holder.Wanted())
        Holder.Publish(Service.MetricsSnapshot());
}

std::string ProbeMetricsListen(const std::string& address)
{
    std::string error;
    Listen(address, error);
    return error;
}
