/*
 * Makes an RSA key with OpenSSL and reads its numbers back out of that same key object as decimal
 * strings, so the handle and the texts describe one key.
 */
#include "support/RsaTestKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace testsupport {

void PkeyDeleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

std::string decimalParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        return {};
    // OpenSSL allocates both the number and its text; each is freed once the text has been copied.
    char* text = BN_bn2dec(bn);
    std::string result(text);
    OPENSSL_free(text);
    BN_free(bn);
    return result;
}

RsaTestKey RsaTestKey::generate(unsigned bits)
{
    RsaTestKey result;
    result.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
    // On failure the caller gets a null key and five empty strings, not an exception.
    if (!result.key)
        return result;
    EVP_PKEY* key = result.key.get();
    result.n = decimalParam(key, OSSL_PKEY_PARAM_RSA_N);
    result.e = decimalParam(key, OSSL_PKEY_PARAM_RSA_E);
    result.d = decimalParam(key, OSSL_PKEY_PARAM_RSA_D);
    result.p = decimalParam(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
    result.q = decimalParam(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
    return result;
}

const RsaTestKey& RsaTestKey::shared()
{
    static const RsaTestKey key = generate(1024);
    return key;
}

} // namespace testsupport
