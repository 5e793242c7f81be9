/*
 * Creates throwaway certificates with OpenSSL: a self-signed authority first, then server
 * certificates signed with its key. Both kinds start from the same basic certificate, get their
 * extensions and are signed last, because the signature covers everything before it. The finished
 * key and certificate pass into an object that owns a reference to each. The authority can be
 * written out as PEM, and a scoped object can make its folder the current directory, which is
 * state shared by the whole process.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

EVP_PKEY* newKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("EC key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Names the issuer and the subject, from which the "hash" and "keyid" values are worked out.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        throw std::runtime_error("bad certificate extension " + value);
    // The certificate stores its own copy, appended at the end because of the -1, so the extension
    // is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer)
{
    // Shared by all certificates of the process, so no two from the same issuer get the same
    // serial number; atomic, so threads may create them at once.
    static std::atomic<long> serial{1000};
    X509* cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Starting an hour back tolerates a clock that is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // Without an issuer the certificate names itself, as a self-signed one must.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

void sign(X509* cert, EVP_PKEY* key)
{
    if (X509_sign(cert, key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate signing failed");
}

bool isAddress(const std::string& name)
{
    // Sixteen bytes hold the larger of the two results, an IPv6 address.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so it is copied before the BIO is freed. The caller must not
    // use the BIO afterwards.
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

} // namespace

// Takes over the caller's references without raising the counts; the destructor gives them back.
TestCertificate::TestCertificate(EVP_PKEY* key, X509* cert) : m_key(key), m_cert(cert) {}

TestCertificate::TestCertificate(const TestCertificate& other) : m_key(other.m_key), m_cert(other.m_cert)
{
    // A copy shares the same key and certificate, so each needs one more reference to match the
    // extra destructor.
    EVP_PKEY_up_ref(m_key);
    X509_up_ref(m_cert);
}

TestCertificate::~TestCertificate()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

std::string TestCertificate::certPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_cert);
    return bioText(bio);
}

std::string TestCertificate::keyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

static TestCertificate makeAuthority(const std::string& commonName)
{
    EVP_PKEY* key = newKey();
    X509* cert = newCertificate(key, commonName, nullptr);
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates copy this identifier into their authority key identifier, so it has to
    // exist before anything is issued.
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    sign(cert, key);
    return TestCertificate(key, cert);
}

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : m_ca(makeAuthority(commonName)) {}

TestCertificate TestCertificateAuthority::issue(const std::vector<std::string>& names, Validity validity) const
{
    EVP_PKEY* key = newKey();
    X509* cert = newCertificate(key, names.empty() ? "server" : names.front(), m_ca.cert());
    // Replaces the normal dates with a window from two days ago to one day ago.
    if (validity == Validity::Expired) {
        X509_gmtime_adj(X509_getm_notBefore(cert), -2 * 24 * 3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), -24 * 3600);
    }
    std::string altNames;
    for (const std::string& name : names)
        altNames += (altNames.empty() ? "" : ",") + std::string(isAddress(name) ? "IP:" : "DNS:") + name;
    addExtension(cert, m_ca.cert(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, m_ca.cert(), NID_ext_key_usage, "serverAuth");
    addExtension(cert, m_ca.cert(), NID_authority_key_identifier, "keyid");
    if (!altNames.empty())
        addExtension(cert, m_ca.cert(), NID_subject_alt_name, altNames);
    sign(cert, m_ca.key());
    return TestCertificate(key, cert);
}

void TestCertificateAuthority::writeBundle(const std::filesystem::path& file) const
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << m_ca.certPem();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

TrustedBundleDir::TrustedBundleDir(const TestCertificateAuthority& authority, const std::filesystem::path& dir)
    : m_previous(std::filesystem::current_path())
{
    // Written before the directory changes, so a relative `dir` is resolved against the same place
    // in both calls, and a failed write leaves the current directory alone.
    authority.writeBundle(dir / "cacert.pem");
    std::filesystem::current_path(dir);
}

TrustedBundleDir::~TrustedBundleDir()
{
    // A destructor must not throw, so a folder that has disappeared is ignored. Nested objects
    // restore correctly when they are destroyed in reverse order.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

} // namespace testsupport
