#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

struct PkeyDeleter
{
    void operator()(EVP_PKEY* key) const;
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// A key parameter (OSSL_PKEY_PARAM_RSA_...) as decimal text, or "".
std::string decimalParam(EVP_PKEY* key, const char* name);

// A fresh RSA key made by OpenSSL, with its numbers as decimal text, the form
// the client's crypt helpers take.
struct RsaTestKey
{
    Pkey key;
    std::string n, e, d, p, q;

    static RsaTestKey generate(unsigned bits = 1024);
    // One 1024-bit key for the whole program, made on first use: a key takes
    // a while to make, and the fake servers and the client only need to agree.
    static const RsaTestKey& shared();
};

} // namespace testsupport
