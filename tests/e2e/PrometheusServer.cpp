/*
 * Starts a private Prometheus server for end-to-end tests and reads results back through its HTTP
 * API. The constructor picks a free port, writes a config into the temporary folder, and launches
 * the prometheus binary as a child process. The destructor stops that process with SIGTERM. Every
 * query goes through Get, which returns an empty body for any status other than 200. Data then
 * turns that empty body into an empty array, so a server that is not ready yet gives an empty map
 * or set rather than an error.
 */
#include "PrometheusServer.h"

#include "HttpGet.h"
#include "UnusedPort.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

namespace {

std::string ScrapeConfig(const std::vector<int>& targets, const std::filesystem::path& rules)
{
    std::string text = "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                       "rule_files:\n  - " + rules.string() + "\n"
                       "scrape_configs:\n  - job_name: vireya\n    static_configs:\n      - targets: [";
    for (std::size_t i = 0; i < targets.size(); ++i)
        text += (i ? ", '" : "'") + std::string("127.0.0.1:") + std::to_string(targets[i]) + "'";
    return text + "]\n";
}

QJsonArray Data(const std::string& body, const char* member)
{
    // Qt yields a null document for empty or invalid text, so every lookup here ends in an empty
    // array rather than throwing.
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object()["data"].toObject();
    return data[member].toArray();
}

}  // namespace

std::string UrlEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            // Each other byte becomes three uppercase characters; a space (0x20) gives "%20", and
            // hex[4] leaves room for the terminating NUL.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

TPrometheusServer::TPrometheusServer(const std::vector<int>& targets, const std::filesystem::path& rules)
    : Port(UnusedTcpPort())
{
    const auto config = Folder.Path() / "prometheus.yml";
    // The temporary stream is flushed and closed at the end of this statement, before prometheus
    // is started and reads the file.
    std::ofstream(config) << ScrapeConfig(targets, rules);
    Process = std::make_unique<TChildProcess>(std::vector<std::string>{
        "prometheus", "--config.file=" + config.string(), "--storage.tsdb.path=" + (Folder.Path() / "data").string(),
        "--web.listen-address=127.0.0.1:" + std::to_string(Port), "--log.level=warn"});
}

TPrometheusServer::~TPrometheusServer()
{
    // Waits for the process after asking it to stop, so the temporary folder is not removed while
    // prometheus still writes into it.
    Process->Kill(SIGTERM);
    Process->Wait(10000);
}

std::string TPrometheusServer::Get(const std::string& target) const
{
    int status = 0;
    const std::string body = HttpGet(Port, target, status);
    return status == 200 ? body : std::string();
}

bool TPrometheusServer::Ready() const
{
    int status = 0;
    HttpGet(Port, "/-/ready", status);
    return status == 200;
}

std::map<std::string, double> TPrometheusServer::Query(const std::string& expr, const std::string& by) const
{
    std::map<std::string, double> values;
    for (const auto& item : Data(Get("/api/v1/query?query=" + UrlEncoded(expr)), "result")) {
        const QJsonObject series = item.toObject();
        const std::string key = series["metric"].toObject()[QString::fromStdString(by)].toString().toStdString();
        // An instant-query value is a [timestamp, "number as string"] pair, so element 1 is parsed
        // from text. Series lacking the `by` label share the key "", and a later one overwrites an
        // earlier one.
        values[key] = series["value"].toArray()[1].toString().toDouble();
    }
    return values;
}

std::set<std::string> TPrometheusServer::FiringAlerts() const
{
    std::set<std::string> firing;
    for (const auto& item : Data(Get("/api/v1/alerts"), "alerts")) {
        const QJsonObject alert = item.toObject();
        const QJsonObject labels = alert["labels"].toObject();
        if (alert["state"].toString() == "firing")
            firing.insert((labels["alertname"].toString() + " " + labels["instance"].toString()).toStdString());
    }
    return firing;
}

std::string TPrometheusServer::QueryRange(const std::string& expr, int seconds, int step) const
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // With now = 1000, seconds = 60 and step = 5, the request asks for start=940, end=1000,
    // step=5.
    return Get("/api/v1/query_range?query=" + UrlEncoded(expr) + "&start=" + std::to_string(now - seconds) +
               "&end=" + std::to_string(now) + "&step=" + std::to_string(step));
}
