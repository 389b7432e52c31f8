/*
 * Takes the server key apart into a socket path or an ordered list of addresses, and writes
 * addresses back as the text the event log and the connector read. ParseServerList splits the key
 * on commas and trims each entry. ParseServer tells bracketed IPv6, bare IPv6 and host:port apart.
 * Server checks the host's characters and the port, and an entry failing either goes to Refused as
 * written.
 */
#include "db/ServerList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace {

constexpr unsigned defaultPort = 3306;

std::string Trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    // begin found a non-blank, so find_last_not_of does too; for "  a b " begin is 2, the last
    // non-blank 4, giving length 3 and "a b".
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool IsIpv6(const std::string& host)
{
    return host.find(':') != std::string::npos;
}

// Letters, digits, '-', '.' and '_': a host name or an IPv4 address.
bool HostAccepted(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
}

// Hexadecimal groups, colons and an IPv4 tail; a zone after '%' is a name.
bool Ipv6Accepted(const std::string& host)
{
    // zone is the index of '%' or the length. For "fe80::1%eth0" zone is 7, "fe80::1" is checked
    // as hex and colons, and "eth0" as letters and digits. (zone < size) skips the '%' only when
    // one exists.
    const auto zone = std::min(host.find('%'), host.size());
    return IsIpv6(host.substr(0, zone)) &&
           std::all_of(host.begin(), host.begin() + zone,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }) &&
           std::all_of(host.begin() + zone + (zone < host.size()), host.end(),
                       [](unsigned char c) { return std::isalnum(c); });
}

std::optional<unsigned> PortOf(const std::string& text)
{
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // All the text must be a number: "3307x" stops early and is refused, as are 0, values above
    // 65535 and an overflow of unsigned.
    if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<TServerAddress> Server(const std::string& host, const std::string& port, bool v6)
{
    if (!(v6 ? Ipv6Accepted(host) : HostAccepted(host)))
        return std::nullopt;
    if (port.empty())
        return TServerAddress{host, defaultPort};
    const std::optional<unsigned> number = PortOf(port);
    if (!number)
        return std::nullopt;
    return TServerAddress{host, *number};
}

std::optional<TServerAddress> ParseServer(const std::string& entry)
{
    // Entries arrive trimmed and non-empty, so front() is defined. After ']' only nothing or ':'
    // with a port may follow; "[::1]:" is refused.
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        const std::string rest = entry.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
            return std::nullopt;
        return Server(entry.substr(1, close - 1), rest.empty() ? rest : rest.substr(1), true);
    }
    const auto colon = entry.find(':');
    if (colon == std::string::npos)
        return Server(entry, {}, false);
    // Two colons without brackets: the whole entry is taken as an IPv6 host on the default port.
    if (entry.find(':', colon + 1) != std::string::npos)
        return Server(entry, {}, true);
    const std::string port = Trimmed(entry.substr(colon + 1));
    // A colon with nothing after it, as in "db1:", is refused rather than sent to 3306.
    return port.empty() ? std::nullopt : Server(Trimmed(entry.substr(0, colon)), port, false);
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
    // The <= reads the text after the last comma once; start then passes the size and the loop
    // ends.
    while (start <= key.size()) {
        const auto comma = std::min(key.find(',', start), key.size());
        const std::string entry = Trimmed(key.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty())
            continue;
        if (const std::optional<TServerAddress> server = ParseServer(entry))
            list.Servers.push_back(*server);
        else
            list.Refused.push_back(entry);
    }
    // An empty key is the connector's default host, as it always was.
    if (list.Servers.empty() && list.Refused.empty())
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
    // With several servers the port stays 0 and each carries its own: a:3306 and b:3307 from first
    // 0 give "a:3306,b:3307".
    if (first + 1 == servers.size())
        return {servers[first].Host, servers[first].Port};
    TConnectorTarget target;
    for (std::size_t i = first; i < servers.size(); ++i)
        target.Host += (i > first ? "," : "") + ServerName(servers[i]);
    return target;
}
