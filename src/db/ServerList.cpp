#include "db/ServerList.h"

#include <charconv>

namespace {

constexpr unsigned defaultPort = 3306;

std::string Trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// A port that is not a number from 1 to 65535 leaves the default, as the
// connector does with port 0.
unsigned PortOf(const std::string& portText)
{
    const std::string text = Trimmed(portText);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
        return defaultPort;
    return port;
}

TServerAddress ParseServer(const std::string& entry)
{
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close != std::string::npos) {
            const std::string rest = entry.substr(close + 1);
            return {entry.substr(1, close - 1),
                    rest.size() > 1 && rest[0] == ':' ? PortOf(rest.substr(1)) : defaultPort};
        }
    }
    const auto colon = entry.find(':');
    if (colon == std::string::npos || entry.find(':', colon + 1) != std::string::npos)
        return {entry, defaultPort};
    return {Trimmed(entry.substr(0, colon)), PortOf(entry.substr(colon + 1))};
}

bool IsIpv6(const std::string& host)
{
    return host.find(':') != std::string::npos;
}

}  // namespace

TServerList ParseServerList(const std::string& key)
{
    TServerList list;
    if (!key.empty() && key[0] == '/') {
        list.Socket = key;
        return list;
    }
    std::size_t start = 0;
    while (start <= key.size()) {
        const auto comma = std::min(key.find(',', start), key.size());
        const std::string entry = Trimmed(key.substr(start, comma - start));
        if (!entry.empty())
            list.Servers.push_back(ParseServer(entry));
        start = comma + 1;
    }
    // An empty key is the connector's default host, as it always was.
    if (list.Servers.empty())
        list.Servers.push_back({});
    return list;
}

std::string ServerName(const TServerAddress& server)
{
    const std::string host = IsIpv6(server.Host) ? "[" + server.Host + "]" : server.Host;
    return host + ":" + std::to_string(server.Port);
}

TConnectorTarget ConnectorTarget(const std::vector<TServerAddress>& servers, std::size_t first)
{
    if (first + 1 == servers.size())
        return {servers[first].Host, servers[first].Port};
    TConnectorTarget target;
    for (std::size_t i = first; i < servers.size(); ++i)
        target.Host += (i > first ? "," : "") + ServerName(servers[i]);
    return target;
}
