#include "metrics/MetricsEndpoint.h"

#include "acquisition/ServiceControl.h"
#include "eventlog/Eventlog.h"
#include "metrics/SnapshotCollectable.h"

#include <prometheus/exposer.h>

#include <exception>

namespace {

// One thread serves the scrapes: a few servers scrape each plant.
constexpr std::size_t ServingThreads = 1;

std::unique_ptr<prometheus::Exposer> Listen(const std::string& address, std::string& error)
{
    try {
        return std::make_unique<prometheus::Exposer>(address, ServingThreads);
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
        Holder.Publish(Service.Snapshot(TPuFrame::Instant));
}

std::string ProbeMetricsListen(const std::string& address)
{
    std::string error;
    Listen(address, error);
    return error;
}
