#pragma once
#include "metrics/SnapshotHolder.h"

#include <QObject>

#include <memory>
#include <string>

class TServiceControl;
class TSnapshotCollectable;
namespace prometheus {
class Exposer;
}

// The /metrics endpoint of a running service: the display tick after a
// scrape's request publishes the service's snapshot for the endpoint's own
// thread to serve.
// An address that cannot be listened on is logged once as an error and the
// service runs on without the endpoint.
class TMetricsEndpoint : public QObject {
public:
    TMetricsEndpoint(TServiceControl& service, const std::string& address);
    ~TMetricsEndpoint() override;

    // The endpoint listens.
    bool Serving() const { return Exposer != nullptr; }

private:
    void PublishWhenWanted();

    TServiceControl& Service;
    TSnapshotHolder Holder;
    std::shared_ptr<TSnapshotCollectable> Collectable;
    std::unique_ptr<prometheus::Exposer> Exposer;
};

// Empty when `address` can be listened on now, else why not. The listener
// is closed again at once.
std::string ProbeMetricsListen(const std::string& address);
