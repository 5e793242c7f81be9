/*
 * Decides whom OpenSSL clients trust. configureClientContext sets up a context with protocol
 * limits and a store built from OpenSSL's default paths and the bundle files on disk; expectHost
 * then binds one connection to its peer name. The only state touched between calls is the calling
 * thread's OpenSSL error queue, which makeStore and lastError empty.
 */
#include "net/TlsTrust.h"

#include "core/ResourceManager.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>

namespace tlstrust {

namespace {

constexpr const char* BundleName = "cacert.pem";

bool isAddressLiteral(const std::string& host)
{
    // Sixteen bytes hold the larger result, an IPv6 address; IPv4 fills four.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

std::vector<std::string> bundleFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    const std::string workDir = g_resources.getWorkDir();
    // On failure the path comes back empty, and the loop skips it.
    std::filesystem::path current = std::filesystem::current_path(ec);
    for (const std::filesystem::path& dir : {std::filesystem::path(workDir), current}) {
        if (dir.empty())
            continue;
        const std::filesystem::path file = dir / BundleName;
        if (!std::filesystem::is_regular_file(file, ec))
            continue;
        // Canonical names make one file compare equal when both directories are the same, so it is
        // listed once.
        const std::string name = std::filesystem::weakly_canonical(file, ec).string();
        if (std::find(files.begin(), files.end(), name) == files.end())
            files.push_back(name);
    }
    return files;
}

X509_STORE* makeStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    X509_STORE_set_default_paths(store);
    for (const std::string& file : bundleFiles())
        X509_STORE_load_file(store, file.c_str());
    // A bundle that fails to load only leaves its certificates out; the
    // errors it queued must not be taken for the next connection's.
    ERR_clear_error();
    return store;
}

void configureClientContext(SSL_CTX* context)
{
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The context takes ownership of the store, so it is not freed here.
    if (X509_STORE* store = makeStore())
        SSL_CTX_set_cert_store(context, store);
}

bool expectHost(SSL* ssl, const std::string& host)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An address is matched against the certificate's IP entries, not its DNS names.
    if (isAddressLiteral(host))
        return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
}

std::string lastError(const char* fallback)
{
    // Takes the earliest queued error; the clear drops the rest, so a later call cannot report
    // them.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace tlstrust
