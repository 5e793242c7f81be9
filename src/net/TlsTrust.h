#pragma once

#include <string>
#include <vector>

#include <openssl/types.h>

// How every TLS client of the program decides whom to trust: the system's
// trusted roots (OpenSSL's default verify paths) plus the optional bundle
// "cacert.pem" found in the work directory or the current directory. Peers
// are always verified, chain and host name. Stateless; any thread.
namespace tlstrust {

// The bundle files that exist now, work directory first.
std::vector<std::string> bundleFiles();

// A new store with the system roots and the bundles; the caller owns it.
X509_STORE* makeStore();

// Client settings shared by the scripts' HTTP and WebSocket client: TLS 1.2
// only, no TLS compression, peer verification against makeStore().
void configureClientContext(SSL_CTX* context);

// Before the handshake of one connection: the server name indication (host
// names only; an address literal carries none) and the name or address the
// certificate must be issued for. False when OpenSSL refuses either.
bool expectHost(SSL* ssl, const std::string& host);

// The text of the last OpenSSL error of this thread (or a fallback).
std::string lastError(const char* fallback);

} // namespace tlstrust
