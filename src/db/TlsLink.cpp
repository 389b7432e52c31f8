/*
 * Maps the configured TLS mode text to a mode, applies that mode and its certificate files to a
 * MariaDB connector handle before connecting, reports the TLS version a connection negotiated, and
 * judges whether the configured servers are all on this host.
 */
#include "db/TlsLink.h"

#include <mysql.h>

#include <algorithm>

TTlsMode ParseTlsMode(const std::string& text)
{
    if (text == "on")
        return TTlsMode::On;
    if (text == "verify")
        return TTlsMode::Verify;
    // Any other text, empty or misspelt included, means no TLS.
    return TTlsMode::Off;
}

void ApplyTls(MYSQL* handle, const TTlsSettings& tls)
{
    if (tls.Mode == TTlsMode::Off)
        return;
    const my_bool enforce = 1;
    // Set either way: later connectors check the certificate unless told not to.
    const my_bool verify = tls.Mode == TTlsMode::Verify ? 1 : 0;
    mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &enforce);
    mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    // Empty file names are skipped, leaving the connector's defaults.
    for (const auto& [option, file] : {std::pair{MYSQL_OPT_SSL_CA, &tls.Ca}, std::pair{MYSQL_OPT_SSL_CERT, &tls.Cert},
                                       std::pair{MYSQL_OPT_SSL_KEY, &tls.Key}})
        if (!file->empty())
            mysql_optionsv(handle, option, file->c_str());
}

std::string TlsVersion(MYSQL* handle)
{
    // No cipher means the link is not encrypted, told by an empty string.
    if (mysql_get_ssl_cipher(handle) == nullptr)
        return {};
    const char* version = nullptr;
    mariadb_get_infov(handle, MARIADB_CONNECTION_TLS_VERSION, &version);
    return version ? version : "TLS";
}

bool OnThisHost(const TServerList& list)
{
    // A socket means a local connection whatever the host list says; an empty host list also
    // counts as local, since all_of is true on no elements.
    if (!list.Socket.empty())
        return true;
    return std::all_of(list.Servers.begin(), list.Servers.end(), [](const TServerAddress& s) {
        return s.Host == "localhost" || s.Host == "::1" || s.Host.rfind("127.", 0) == 0;
    });
}
