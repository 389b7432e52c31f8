#pragma once
#include "db/ServerList.h"

#include <string>

struct st_mysql;

// How a session protects its link to the server: not at all, encrypted
// without checking whom it talks to, or encrypted to a server whose
// certificate the CA signed for the host name used.
enum class TTlsMode { Off, On, Verify };

struct TTlsSettings {
    TTlsMode Mode = TTlsMode::Off;
    std::string Ca;    // CA certificate file (PEM)
    std::string Cert;  // client certificate, optional
    std::string Key;   // its private key
};

// "on" and "verify"; anything else is Off (the configuration has refused
// unknown texts before they come here).
TTlsMode ParseTlsMode(const std::string& text);

// Sets the connector's options before the handshake: with On or Verify a
// server that offers no TLS is refused, never used in clear text.
void ApplyTls(st_mysql* handle, const TTlsSettings& tls);

// The protocol of an open session ("TLSv1.3"); empty when not encrypted.
std::string TlsVersion(st_mysql* handle);

// The server key names this host only (a socket, or loopback names), where
// clear text never crosses a network.
bool OnThisHost(const TServerList& list);
