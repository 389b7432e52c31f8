#pragma once
#include "ChildProcess.h"
#include "TempFolder.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A Prometheus server of the test's own on loopback, with a temporary data
// folder, scraping the given /metrics ports every second (job "vireya",
// instance "127.0.0.1:PORT") and evaluating `rules` every second.
class TPrometheusServer {
public:
    TPrometheusServer(const std::vector<int>& targets, const std::filesystem::path& rules);
    ~TPrometheusServer();

    // The server answers its API.
    bool Ready() const;
    // An instant query: each series' value by the value of its label `by`.
    std::map<std::string, double> Query(const std::string& expr, const std::string& by) const;
    // Alerts firing now, as "ALERTNAME instance".
    std::set<std::string> FiringAlerts() const;
    // A range query's raw JSON answer, `step` seconds apart, of the last `seconds`.
    std::string QueryRange(const std::string& expr, int seconds, int step) const;

    const int Port;

private:
    std::string Get(const std::string& target) const;

    TTempFolder Folder{"vireya_prometheus"};
    std::unique_ptr<TChildProcess> Process;
};

// `text` with every character but letters, digits and -_.~ percent-encoded.
std::string UrlEncoded(const std::string& text);
