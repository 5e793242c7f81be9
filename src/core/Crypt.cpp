/*
 * Encrypts and decrypts small texts for local storage, holds the machine UUID and one RSA key, and
 * offers base64 and digest helpers. encrypt takes its key from localKey, which loads or creates
 * the key file on first use, and returns the sealed bytes as base64; decrypt reverses this and
 * falls back to the old masked form. With useMachineUUID set, the machine UUID is authenticated
 * into the value, so the same UUID must be in place when it is read back. The RSA setters store
 * numbers and then rebuild the OpenSSL key that rawRsa uses.
 */
#include "core/Crypt.h"

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/system.h"
#include "stdext/Uuid.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "stdext/random.h"
#include "stdext/string.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>
#include <algorithm>
#include "core/StartupOrder.h"


Crypt g_crypt ZANTOR_STARTUP(Crypt);

namespace {

// A character's position is its 6-bit value; base64Encode indexes this text and base64Decode
// inverts it, so both follow from the one order.
constexpr char base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Namespace of the old masked form's key for the machine UUID itself. It must
// never change: machine UUIDs stored by earlier versions were masked with it.
constexpr std::array<uint8_t, 16> builtinNamespace = { 0x6b, 0x1f, 0x3a, 0x92, 0xd4, 0x57, 0x4e, 0x0c,
                                                       0x9a, 0x21, 0x7e, 0xc3, 0x58, 0x0f, 0xb6, 0x4d };

// Layout of the encrypted form: version byte, 12-byte nonce, ciphertext,
// 16-byte authentication tag; all of it base64.
constexpr uint8_t formatVersion = 1;
// 12 bytes is OpenSSL's default nonce length for GCM, which is why no call sets it; another size
// would need one in both encrypt and decrypt.
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
// The key length of AES-256. The key arrays spell out 32 themselves and have to agree with it.
constexpr size_t keySize = 32;

// Lets CipherCtx free the context on every way out of encrypt and decrypt, including a failure
// halfway through the chain of calls.
struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Fills key only when the file holds exactly keySize bytes. exists reports whether the file could
// be opened, which lets localKey tell a file of the wrong length from one that is not there.
bool readKeyFile(const std::filesystem::path& path, std::array<uint8_t, 32>& key, bool& exists)
{
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    if(!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if(bytes.size() != keySize)
        return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

// Creates the key file without ever replacing one: when another process was
// first, its key is read instead.
bool createKeyFile(const std::filesystem::path& path, std::array<uint8_t, 32>& key)
{
    std::array<uint8_t, 32> fresh{};
    if(RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
        return false;
    const bool created = ResourceManager::saveFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()), 0600, false);
    // errno is read straight after the save, before another library call can change it.
    const bool raced = !created && errno == EEXIST;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if(!created && !raced)
        return false;
    bool exists = false;
    // The key is taken from the file even when this process wrote it, so all processes end up with
    // the bytes that are on disk.
    return readKeyFile(path, key, exists);
}

// Returns a number the caller owns, or null when the text does not start with a decimal number;
// the RSA setters treat null as "not given".
BIGNUM* decimalToBn(const std::string& text)
{
    BIGNUM* bn = nullptr;
    if(BN_dec2bn(&bn, text.c_str()) == 0) {
        BN_free(bn);
        return nullptr;
    }
    return bn;
}

// Takes ownership of value and wipes the number it replaces, so the caller must not free value
// afterwards.
void replaceBn(BIGNUM*& slot, BIGNUM* value)
{
    BN_clear_free(slot);
    slot = value;
}

} // namespace

// The private numbers are wiped as they are freed, the public ones just freed. OpenSSL's free
// functions accept null, so a key that was never set needs no checks.
Crypt::~Crypt()
{
    EVP_PKEY_free(m_rsaKey);
    BN_free(m_n);
    BN_free(m_e);
    BN_clear_free(m_d);
    BN_clear_free(m_p);
    BN_clear_free(m_q);
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

// --- UUIDs ---------------------------------------------------------------------

std::string Crypt::genUUID()
{
    uuids::basic_uuid_random_generator<std::mt19937> generator(stdext::random_generator());
    return uuids::to_string(generator());
}

// Takes the text that getMachineUUID returned in an earlier run. Empty, undecryptable or wrongly
// sized text gives false and leaves the current UUID alone; 36 characters that do not parse as a
// UUID throw.
bool Crypt::setMachineUUID(std::string obfuscated)
{
    if(obfuscated.empty())
        return false;
    // Decrypted with false because the machine UUID is what is being restored and cannot take part
    // in its own check.
    const std::string text = decrypt(obfuscated, false);
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    if(text.size() != 36)
        return false;
    const auto id = uuids::uuid::from_string(text);
    if(!id)
        throw stdext::exception("Crypt::setMachineUUID: '%s' is not a UUID", text);
    m_machineUUID = id->bytes();
    // The cached text belongs to the previous UUID; clearing it makes getMachineUUID encrypt the
    // new one.
    m_machineUUIDText.clear();
    return true;
}

std::string Crypt::getMachineUUID()
{
    // A nil UUID means none has been set yet, so one is drawn on first use and kept for the run.
    if(uuids::uuid(m_machineUUID).is_nil()) {
        uuids::basic_uuid_random_generator<std::mt19937> generator(stdext::random_generator());
        m_machineUUID = generator().bytes();
    }
    // Encrypted once: every nonce gives another text, and the scripts expect
    // the same text for the whole run.
    if(m_machineUUIDText.empty())
        m_machineUUIDText = encrypt(uuids::to_string(uuids::uuid(m_machineUUID)), false);
    return m_machineUUIDText;
}

// --- local encryption -----------------------------------------------------------

std::filesystem::path Crypt::localKeyPath()
{
    const std::string userDir = g_resources.getUserDir();
    return userDir.empty() ? std::filesystem::path() : std::filesystem::path(userDir) / "crypt.key";
}

// Copies the key out under the lock, so callers work on, and wipe, their own copy while m_key
// stays loaded. Returns false when there is no user directory or the key can be neither read nor
// created.
bool Crypt::localKey(std::array<uint8_t, 32>& key)
{
    const auto path = localKeyPath();
    if(path.empty())
        return false;
    std::lock_guard lock(m_keyMutex);
    // The path is compared as well, so a changed user directory loads that directory's key instead
    // of reusing the cached one.
    if(!m_keyLoaded || m_keyPath != path) {
        // Cleared first, so that a failed load does not leave the previous key marked as valid for
        // this path.
        m_keyLoaded = false;
        bool exists = false;
        // An unreadable or damaged key file is never replaced: the values
        // encrypted with it would be lost for good.
        if(!readKeyFile(path, m_key, exists) && (exists || !createKeyFile(path, m_key)))
            return false;
        m_keyPath = path;
        m_keyLoaded = true;
    }
    key = m_key;
    return true;
}

// Values for the scripts are bound to the machine UUID (as they always were);
// the machine UUID itself only to the key.
std::string Crypt::associatedData(bool useMachineUUID) const
{
    // The two forms start differently, so a value sealed with one setting fails authentication
    // under the other. Both texts are part of the stored format: changing either makes existing
    // values unreadable.
    if(!useMachineUUID)
        return "zantor machine uuid";
    return "zantor value " + std::string(m_machineUUID.begin(), m_machineUUID.end());
}

// Returns an empty string when the key is unavailable or any OpenSSL step fails, so a partly
// filled buffer never leaves the method.
std::string Crypt::encrypt(const std::string& decryptedText, bool useMachineUUID)
{
    std::array<uint8_t, 32> key{};
    if(!localKey(key))
        return {};

    // The header and tag add 1 + 12 + 16 = 29 bytes. A 36-character UUID becomes 65 bytes, or 88
    // characters of base64.
    std::string out(1 + nonceSize + decryptedText.size() + tagSize, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    bytes[0] = formatVersion;
    uint8_t* nonce = bytes + 1;
    uint8_t* cipher = nonce + nonceSize;
    uint8_t* tag = cipher + decryptedText.size();
    const std::string aad = associatedData(useMachineUUID);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order is fixed by GCM: key and nonce first, then the associated data (an update with a
    // null output), then the text, and the tag only after the final call. The nonce is drawn anew
    // for each call, since repeating one under the same key breaks GCM.
    const bool ok = ctx && RAND_bytes(nonce, nonceSize) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                                      static_cast<int>(aad.size())) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const uint8_t*>(decryptedText.data()),
                                      static_cast<int>(decryptedText.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    return ok ? base64Encode(out) : std::string();
}

std::string Crypt::decrypt(const std::string& encryptedText, bool useMachineUUID)
{
    const std::string raw = base64Decode(encryptedText);
    std::array<uint8_t, 32> key{};
    // The length test comes first, so that raw[0] exists and the subtraction for cipherSize cannot
    // wrap; 29 bytes is the minimum and means an empty text. localKey comes last, so text in
    // another format does not load or create the key file.
    if(raw.size() >= 1 + nonceSize + tagSize && static_cast<uint8_t>(raw[0]) == formatVersion && localKey(key)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
        const uint8_t* nonce = bytes + 1;
        const uint8_t* cipher = nonce + nonceSize;
        const size_t cipherSize = raw.size() - 1 - nonceSize - tagSize;
        // Copied because the control call below takes a non-const pointer and raw is const.
        std::array<uint8_t, tagSize> tag{};
        std::copy(cipher + cipherSize, cipher + cipherSize + tagSize, tag.begin());
        const std::string aad = associatedData(useMachineUUID);

        std::string plain(cipherSize, '\0');
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        int len = 0;
        // Only the final call compares the tag, so plain holds unverified bytes until the whole
        // chain has succeeded. The associated data must equal that used by encrypt, or this
        // comparison fails.
        const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                                          static_cast<int>(aad.size())) == 1 &&
                        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len, cipher,
                                          static_cast<int>(cipherSize)) == 1 &&
                        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &len) == 1;
        OPENSSL_cleanse(key.data(), key.size());
        if(ok)
            return plain;
        // Bytes that failed authentication are wiped, not returned.
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    // Reached for old values, and also when authentication failed: a masked text may happen to
    // begin with the version byte, so that byte alone does not rule out the old form.
    return decryptLegacy(encryptedText, useMachineUUID);
}

// The old masked form (Adler-32 of the text, the text, every byte XORed with
// one key byte), read so that stored values can be migrated.
std::string Crypt::decryptLegacy(const std::string& encryptedText, bool useMachineUUID) const
{
    // XOR is its own inverse, so the call that masked the text also unmasks it.
    const std::string block = xorCrypt(base64Decode(encryptedText), getCryptKey(useMachineUUID));
    if(block.size() < 4)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    // The checksum is stored lowest byte first: for the text "a" it is 0x00620062, stored as 62 00
    // 62 00.
    const uint32_t checksum = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    std::string text = block.substr(4);
    // The checksum is the only sign of a wrong key or damaged text in this form.
    if(stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()) != checksum)
        return {};
    return text;
}

std::string Crypt::getCryptKey(bool useMachineUUID) const
{
    const uuids::uuid ns(useMachineUUID ? m_machineUUID : builtinNamespace);
    // The key depends on program name, CPU, operating system and user directory; if one of them
    // changes, old masked values no longer pass their checksum.
    const std::string name =
        g_resources.getCompactName() + stdext::cpu_name() + stdext::os_name() + g_resources.getUserDir();
    const auto& u = uuids::name_generator(ns)(name).bytes();
    std::string key(8, '\0');
    // Folds 16 bytes into 8 in reverse order: key[0] is u[7] ^ u[15] and key[7] is u[0] ^ u[8].
    for(int i = 0; i < 8; ++i)
        key[i] = static_cast<char>(u[7 - i] ^ u[15 - i]);
    return key;
}

std::string Crypt::xorCrypt(std::string_view buffer, std::string_view key)
{
    std::string out(buffer);
    if(key.empty())
        return out;
    // Only key[0] is used; the other bytes of the key have no effect on the result.
    for(auto& c : out)
        c = static_cast<char>(c ^ key[0]);
    return out;
}

// --- encodings and digests --------------------------------------------------------

std::string Crypt::base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    uint32_t acc = 0;
    int bits = 0;
    for(const char c : bytes) {
        acc = (acc << 8) | static_cast<uint8_t>(c);
        bits += 8;
        // Emits a character for each full 6 bits and keeps the rest for the next byte. For "M"
        // (77) it emits 77 >> 2 = 19, "T", and two bits remain.
        while(bits >= 6) {
            bits -= 6;
            out.push_back(base64Chars[(acc >> bits) & 0x3F]);
        }
    }
    // Leftover bits are shifted up to fill a last character: for "M", (77 << 4) & 63 = 16, "Q",
    // and padding then makes "TQ==".
    if(bits > 0)
        out.push_back(base64Chars[(acc << (6 - bits)) & 0x3F]);
    while(out.size() % 4)
        out.push_back('=');
    return out;
}

std::string Crypt::base64Decode(std::string_view text)
{
    // Built once, on first use; -1 marks every byte outside the alphabet.
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for(int i = 0; i < 64; ++i)
            t[static_cast<uint8_t>(base64Chars[i])] = static_cast<int8_t>(i);
        return t;
    }();

    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for(const char c : text) {
        const int8_t value = table[static_cast<uint8_t>(c)];
        // Decoding ends at the first foreign character, be it padding, a line break or damage, and
        // returns what came before it. Leftover bits are dropped: "TQ==" gives 12 bits, of which 8
        // become "M".
        if(value < 0)
            break;
        acc = (acc << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if(bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string Crypt::crc32(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths: feed big buffers in pieces.
    size_t offset = 0;
    while(offset < bytes.size()) {
        const auto chunk = static_cast<uInt>(std::min<size_t>(bytes.size() - offset, 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset), chunk);
        offset += chunk;
    }
    // Lowercase hex without leading zeros: 0x00ab12cd gives "ab12cd", so text to compare against
    // must be written the same way. Empty input gives "0".
    return stdext::format_string("%x", static_cast<unsigned>(crc));
}

std::string Crypt::sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    hex.reserve(length * 2);
    // SHA-256 gives 32 bytes, so the text has 64 digits; %02x keeps the leading zero of small
    // bytes.
    for(unsigned int i = 0; i < length; ++i)
        hex += stdext::format_string("%02x", static_cast<unsigned>(digest[i]));
    return hex;
}

// --- RSA ---------------------------------------------------------------------------

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    BIGNUM* newN = decimalToBn(n);
    BIGNUM* newE = decimalToBn(e);
    // As with RSA_set0_key: a number not given keeps the current one, and
    // nothing is installed when the modulus or the exponent would be missing.
    const BIGNUM* finalN = newN ? newN : m_n;
    const BIGNUM* finalE = newE ? newE : m_e;
    if(!finalN || !finalE) {
        BN_free(newN);
        BN_free(newE);
        return;
    }
    // Tests the modulus that would be in force, whether new or kept, before any member changes, so
    // a refusal leaves the current key working.
    if(BN_num_bits(finalN) < 1024) {
        g_logger.warning(stdext::format_string("Crypt::rsaSetPublicKey: refusing an RSA key of %d bits",
                                               BN_num_bits(finalN)));
        // finalN may point to newN, so its size is logged before this frees it.
        BN_free(newN);
        BN_free(newE);
        return;
    }
    if(newN)
        replaceBn(m_n, newN);
    if(newE)
        replaceBn(m_e, newE);
    rebuildRsaKey();
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    BIGNUM* newP = decimalToBn(p);
    BIGNUM* newQ = decimalToBn(q);
    BIGNUM* newD = decimalToBn(d);
    // d joins a key that has its modulus and public exponent; the factors are
    // taken whenever both are there.
    if(newD && m_n && m_e)
        replaceBn(m_d, newD);
    else
        BN_clear_free(newD);
    // The factors count as a pair, whether given now or stored earlier: p alone is accepted if q
    // is already held, and otherwise dropped.
    if((newP || m_p) && (newQ || m_q)) {
        if(newP)
            replaceBn(m_p, newP);
        if(newQ)
            replaceBn(m_q, newQ);
    } else {
        BN_clear_free(newP);
        BN_clear_free(newQ);
    }
    rebuildRsaKey();
}

// The modulus length in bytes, 128 for a 1024-bit key, or 0 without a key.
int32_t Crypt::rsaGetSize() const { return m_rsaKey ? EVP_PKEY_get_size(m_rsaKey) : 0; }

bool Crypt::rsaEncrypt(uint8_t* block, size_t size) const { return rawRsa(block, size, true); }

bool Crypt::rsaDecrypt(uint8_t* block, size_t size) const { return rawRsa(block, size, false); }

// Works into a scratch buffer, so block is unchanged on failure. Without padding, the block is one
// big-endian number and must be smaller than the modulus, or OpenSSL rejects it.
bool Crypt::rawRsa(uint8_t* block, size_t size, bool encrypt) const
{
    if(!m_rsaKey || size != static_cast<size_t>(rsaGetSize()))
        return false;
    std::vector<uint8_t> out(size);
    size_t outSize = out.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_rsaKey, nullptr);
    const bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    (encrypt ? EVP_PKEY_encrypt(ctx, out.data(), &outSize, block, size)
                             : EVP_PKEY_decrypt(ctx, out.data(), &outSize, block, size)) == 1 &&
                    outSize <= size;
    EVP_PKEY_CTX_free(ctx);
    if(!ok)
        return false;
    // A result shorter than the modulus is right-aligned, as raw RSA numbers are.
    std::fill(block, block + (size - outSize), uint8_t{0});
    // With size 128 and outSize 126, two zero bytes are followed by the result from block + 2.
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outSize), block + (size - outSize));
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

// Builds m_rsaKey anew from the stored numbers. The old key is freed first, so a pointer obtained
// from getRsaKey earlier is no longer valid, and a failed build leaves no key.
void Crypt::rebuildRsaKey()
{
    EVP_PKEY_free(m_rsaKey);
    m_rsaKey = nullptr;
    if(!m_n || !m_e)
        return;

    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BN_CTX* bnCtx = BN_CTX_new();
    BIGNUM* dp = BN_new();
    BIGNUM* dq = BN_new();
    BIGNUM* qinv = BN_new();
    BIGNUM* product = BN_new();
    BIGNUM* pm1 = BN_new();
    BIGNUM* qm1 = BN_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;

    bool ok = bld && bnCtx && dp && dq && qinv && product && pm1 && qm1 &&
              OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, m_n) &&
              OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, m_e);
    // With d the key can decrypt; without it a public-only key is built, and rsaDecrypt returns
    // false.
    const bool isPrivate = ok && m_d;
    if(isPrivate) {
        ok = OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, m_d);
        // The factors are used (with their CRT values) only when they belong
        // to this modulus.
        const bool factorsFit = ok && m_p && m_q && BN_mul(product, m_p, m_q, bnCtx) && BN_cmp(product, m_n) == 0 &&
                                BN_sub(pm1, m_p, BN_value_one()) && BN_sub(qm1, m_q, BN_value_one()) &&
                                BN_mod(dp, m_d, pm1, bnCtx) && BN_mod(dq, m_d, qm1, bnCtx) &&
                                BN_mod_inverse(qinv, m_q, m_p, bnCtx);
        // The CRT values are d mod (p-1), d mod (q-1) and the inverse of q mod p: for p = 5, q =
        // 11, d = 27 they are 3, 7 and 1. If the factors do not fit, ok stays true and the key is
        // built from n, e and d alone.
        if(factorsFit)
            ok = OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, m_p) &&
                 OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, m_q) &&
                 OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp) &&
                 OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq) &&
                 OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    }
    // The builder refers to the pushed numbers until it is converted to parameters, so none of
    // them may be freed before this point.
    ok = ok && (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr &&
         (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
         EVP_PKEY_fromdata(ctx, &m_rsaKey, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    if(!ok) {
        EVP_PKEY_free(m_rsaKey);
        m_rsaKey = nullptr;
    }

    // Success and failure both end here; whatever was not created is still null, which these
    // functions accept. Values derived from the private key are wiped.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_CTX_free(bnCtx);
    BN_clear_free(dp);
    BN_clear_free(dq);
    BN_clear_free(qinv);
    BN_free(product);
    BN_clear_free(pm1);
    BN_clear_free(qm1);
}
