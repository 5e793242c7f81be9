#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace testsupport {

// A key and the certificate issued for it, both kept by OpenSSL handles.
class TestCertificate
{
public:
    TestCertificate(EVP_PKEY* key, X509* cert);
    TestCertificate(const TestCertificate&);
    TestCertificate& operator=(const TestCertificate&) = delete;
    ~TestCertificate();

    X509* cert() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }
    std::string certPem() const;
    std::string keyPem() const;

private:
    EVP_PKEY* m_key;
    X509* m_cert;
};

// A certificate authority made by a test (an EC P-256 key and a self-signed
// CA certificate valid for a day); it issues server certificates for DNS
// names and IP addresses. A client that trusts only this authority (through
// writeBundle) accepts exactly the servers it issued for.
class TestCertificateAuthority
{
public:
    explicit TestCertificateAuthority(const std::string& commonName = "zantor test authority");

    const TestCertificate& certificate() const { return m_ca; }
    enum class Validity { Current, Expired };
    // A server certificate whose subject alternative names are `names`
    // (entries that parse as IPv4/IPv6 addresses become IP names), valid for
    // a day from an hour ago, or expired since yesterday.
    TestCertificate issue(const std::vector<std::string>& names, Validity validity = Validity::Current) const;
    // Writes the CA certificate in PEM form (for example as "cacert.pem").
    void writeBundle(const std::filesystem::path& file) const;

private:
    TestCertificate m_ca;
};

// For the object's life the folder is the current directory and holds the
// authority as "cacert.pem": the bundle the program's TLS clients trust
// beside the system's roots (which know nothing of a test authority).
class TrustedBundleDir
{
public:
    TrustedBundleDir(const TestCertificateAuthority& authority, const std::filesystem::path& dir);
    ~TrustedBundleDir();
    TrustedBundleDir(const TrustedBundleDir&) = delete;
    TrustedBundleDir& operator=(const TrustedBundleDir&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace testsupport
