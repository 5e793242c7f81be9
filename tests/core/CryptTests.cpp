/*
 * Exercises the text encodings, the encryption of stored values, UUID generation and the RSA key
 * setup of Crypt. The encryption tests run in a fixture that points the per-user directory at a
 * temporary folder, so the key file is made there and changing XDG_DATA_HOME in a test acts as a
 * change of user. Values may also depend on a machine UUID, so the order of getMachineUUID,
 * setMachineUUID and encrypt matters. The RSA tests generate a key with OpenSSL, pass its numbers
 * to Crypt as decimal text and compare what both keys do to a block.
 */
#include "core/Crypt.h"
#include "core/ResourceManager.h"
#include "stdext/string.h"
#include "support/CryptFuzzKey.h"
#include "support/RsaTestKey.h"
#include "support/SeedCorpus.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Encryption keeps its key in the per-user directory: a private one per test.
class CryptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before init, so that nothing started there can see the real user's directory.
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        g_resources.init(program_invocation_name);
    }
    void TearDown() override { g_resources.terminate(); }

    // Declared before crypt and therefore destroyed after it: the folder outlasts the object that
    // uses the key inside it.
    testsupport::TempDir dir;
    Crypt crypt;
};

using testsupport::Pkey;
using testsupport::decimalParam;

// Raw RSA (no padding) with the given key, as the game protocol uses it.
std::string rawRsa(EVP_PKEY* key, const std::string& in, bool encrypt)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // Without padding the input must be exactly as long as the modulus, and the output has that
    // length too, so the input size serves for the buffer.
    std::string out(in.size(), '\0');
    size_t outSize = out.size();
    // The chain stops at the first step that fails, a null context included. Success must be
    // compared with 1, since OpenSSL reports some failures as negative numbers, which would count
    // as true.
    const bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    (encrypt ? EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &outSize,
                                                reinterpret_cast<const unsigned char*>(in.data()), in.size())
                             : EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &outSize,
                                                reinterpret_cast<const unsigned char*>(in.data()), in.size())) == 1;
    EVP_PKEY_CTX_free(ctx);
    // Empty means failure here; a successful operation on a block gives a full block.
    return ok ? out.substr(0, outSize) : std::string();
}

} // namespace

TEST(CryptEncoding, Base64EncodesWithPaddingAndDecodesUntilTheFirstForeignCharacter)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    // Three bytes become four characters, and one or two left over are padded with '='. The last
    // case yields both '/' and '+', and needs its explicit length because a zero byte sits in the
    // middle.
    for(const auto& c : { Case{ "", "" }, Case{ "f", "Zg==" }, Case{ "fo", "Zm8=" }, Case{ "foo", "Zm9v" },
                          Case{ "foobar", "Zm9vYmFy" }, Case{ std::string("\xff\x00\xfe", 3), "/wD+" } }) {
        EXPECT_EQ(Crypt::base64Encode(c.bytes), c.text);
        EXPECT_EQ(Crypt::base64Decode(c.text), c.bytes);
    }
    EXPECT_EQ(Crypt::base64Decode("Zm8"), "fo");        // no padding
    EXPECT_EQ(Crypt::base64Decode("Zg"), "f");          // two characters, one byte
    EXPECT_EQ(Crypt::base64Decode("Zm9v\nYmFy"), "foo"); // stops at the line break
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(Crypt::base64Decode("Z"), "");
}

TEST(CryptEncoding, Crc32IsLowerCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(Crypt::crc32("abc"), "352441c2");
    // The checksum of no bytes is zero, which must still print one digit.
    EXPECT_EQ(Crypt::crc32(""), "0");
    EXPECT_EQ(Crypt::crc32("123456789"), "cbf43926");
    // A value below 0x10000000 has fewer than eight digits.
    bool foundShort = false;
    // About one value in sixteen has a leading zero digit, so 200 inputs are ample; the loop ends
    // at the first short one.
    for(int i = 0; i < 200 && !foundShort; ++i) {
        const std::string text = Crypt::crc32(std::to_string(i));
        foundShort = text.size() < 8;
        EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
    }
    EXPECT_TRUE(foundShort);
    EXPECT_EQ(Crypt::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(CryptTest, EncryptedTextRoundTripsAndKeyFileIsPrivate)
{
    for(const std::string& text : std::vector<std::string>{ "", "secret", std::string(1000, 'x') + "\n\xff" }) {
        const std::string encrypted = crypt.encrypt(text);
        // Even empty text encrypts to something, so an empty result is free to signal failure.
        ASSERT_FALSE(encrypted.empty());
        // Searching for an empty string would succeed at position 0, so the empty case looks for a
        // control byte instead.
        EXPECT_EQ(encrypted.find(text.empty() ? "\x01" : text), std::string::npos);
        EXPECT_EQ(crypt.decrypt(encrypted), text);
    }
    // Each encryption has its own nonce.
    EXPECT_NE(crypt.encrypt("same"), crypt.encrypt("same"));

    const fs::path keyFile = Crypt::localKeyPath();
    EXPECT_EQ(keyFile, dir / "xdg/zavo/zantor/crypt.key");
    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Another Crypt of the same user reads the same key.
    Crypt other;
    // This works because neither object has asked for a machine UUID; once one has, a fresh Crypt
    // can't read its values, as ValuesAreBoundToTheMachineUUID shows.
    EXPECT_EQ(other.decrypt(crypt.encrypt("shared")), "shared");
}

TEST_F(CryptTest, TamperedTextOrAnotherKeyGivesEmpty)
{
    const std::string encrypted = crypt.encrypt("password");
    for(size_t i : { size_t(2), encrypted.size() / 2, encrypted.size() - 6 }) {
        std::string tampered = encrypted;
        // The replacement always differs from the old character: 'A' turns into 'B', anything else
        // into 'A'.
        tampered[i] = tampered[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(crypt.decrypt(tampered), "") << i;
    }
    EXPECT_EQ(crypt.decrypt(encrypted.substr(0, encrypted.size() - 8)), "");
    EXPECT_EQ(crypt.decrypt(""), "");
    EXPECT_EQ(crypt.decrypt("not base64 at all!"), "");

    // Another user's key (another per-user directory).
    setenv("XDG_DATA_HOME", (dir / "other-user").c_str(), 1);
    EXPECT_EQ(crypt.decrypt(encrypted), "");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    // The same object reads the value again once the directory is back, so the key follows the
    // current directory and isn't fixed at first use.
    EXPECT_EQ(crypt.decrypt(encrypted), "password");

    // A damaged key file is never replaced: encryption fails instead.
    testsupport::TempDir broken;
    // Five bytes where a key file holds 32.
    broken.write("zavo/zantor/crypt.key", "short");
    setenv("XDG_DATA_HOME", broken.path().c_str(), 1);
    EXPECT_EQ(crypt.encrypt("x"), "");
    // The file must stay as it was: a new key in its place would make whatever was sealed with the
    // old one unreadable for good.
    EXPECT_EQ(testsupport::readFile(broken / "zavo/zantor/crypt.key"), "short");
}

TEST_F(CryptTest, ValuesAreBoundToTheMachineUUID)
{
    // Has to come before the encrypt below, because from here on the UUID is part of the key. The
    // returned text is itself encrypted, ready to be stored.
    const std::string stored = crypt.getMachineUUID();
    // Each encryption has its own nonce, so equal texts mean the sealed UUID is kept and not
    // sealed anew per call.
    EXPECT_EQ(crypt.getMachineUUID(), crypt.getMachineUUID());
    const std::string value = crypt.encrypt("remember me");

    // A later run: a fresh Crypt gets the stored machine UUID back.
    Crypt later;
    EXPECT_EQ(later.decrypt(value), "");
    EXPECT_TRUE(later.setMachineUUID(stored));
    EXPECT_EQ(later.decrypt(value), "remember me");
    // False leaves the machine UUID out of the key, since the UUID must be readable before it is
    // known. The decrypted texts are compared, as the sealed ones could differ by nonce.
    EXPECT_EQ(later.decrypt(later.getMachineUUID(), false), crypt.decrypt(stored, false));
    EXPECT_EQ(crypt.decrypt(stored, false).size(), 36u);

    Crypt fresh;
    EXPECT_FALSE(fresh.setMachineUUID(""));
    // Text of the wrong length is refused with false, while 36 characters that don't parse as a
    // UUID throw. Callers have to handle both.
    EXPECT_FALSE(fresh.setMachineUUID(fresh.encrypt("too short", false)));
    EXPECT_THROW(fresh.setMachineUUID(fresh.encrypt(std::string(36, 'z'), false)), std::exception);
}

TEST_F(CryptTest, OldMaskedValuesAreStillRead)
{
    // The old form: Adler-32 of the text (least significant byte first), the
    // text, every byte XORed with the key's first byte, base64.
    const std::string text = "legacy value";
    const uint32_t sum = stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string block;
    for(int i = 0; i < 4; ++i)
        block.push_back(static_cast<char>((sum >> (8 * i)) & 0xFF));
    block += text;
    // The key is taken with the machine UUID, matching what decrypt uses by default. The block is
    // 4 checksum bytes plus 12 of text.
    const std::string old = Crypt::base64Encode(Crypt::xorCrypt(block, crypt.getCryptKey(true)));

    EXPECT_EQ(crypt.decrypt(old), text);
    EXPECT_EQ(Crypt::xorCrypt("ab", ""), "ab");
    // Only the key's first byte counts: 'a' (0x61) and 'b' (0x62) XOR 0x01 give 0x60 and 0x63, and
    // the 0x7f is never applied.
    EXPECT_EQ(Crypt::xorCrypt("ab", std::string("\x01\x7f", 2)), "`c");
}

// The crypt fuzz target's seeds that decrypt: its first byte (bit 0 the
// machine UUID's key, bit 1 the text set as the machine UUID first), then
// a text sealed with the target's own key. Only what was sealed under the
// same flag opens. ZANTOR_WRITE_FUZZ_SEEDS=1 seals them again.
TEST_F(CryptTest, TheCryptFuzzTargetsSealedSeedsOpenWithItsKey)
{
    // The stored seeds open only with this key, so the test ends here if it can't be put in place.
    ASSERT_TRUE(testsupport::useCryptFuzzKey());
    const struct
    {
        const char* name;
        uint8_t flags;
        std::string text;
    } seeds[] = {
        { "sealed-value", 1, "a stored password" },
        { "sealed-machine-value", 0, "an account name" },
        { "sealed-machine-uuid", 2, "6f1c4a52-93d0-4e7b-8a15-2c9e0b7d4f31" },
        { "sealed-not-a-uuid", 2, std::string(36, 'z') },
    };
    const fs::path corpus = testsupport::seedCorpus("crypt_fuzzer");
    const char* write = std::getenv("ZANTOR_WRITE_FUZZ_SEEDS");
    for(const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const bool useMachineUUID = seed.flags & 1;
        // The stream is a temporary that closes at the end of the statement, so the read below
        // sees the complete file. Rewriting changes the bytes each time, because of the nonce.
        if(write && std::string(write) == "1")
            std::ofstream(corpus / seed.name, std::ios::binary)
                << static_cast<char>(seed.flags) << crypt.encrypt(seed.text, useMachineUUID);
        const std::string bytes = testsupport::readFile(corpus / seed.name);
        // Guards bytes[0] and substr(1) against a seed that is absent or holds only its flag byte.
        ASSERT_GT(bytes.size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), seed.flags);
        EXPECT_EQ(crypt.decrypt(bytes.substr(1), useMachineUUID), seed.text);
        // The flag alone changes the key, even though this object was never asked for a machine
        // UUID.
        EXPECT_EQ(crypt.decrypt(bytes.substr(1), !useMachineUUID), "");
    }
}

TEST(CryptUuid, GeneratedUUIDsAreVersion4Text)
{
    Crypt crypt;
    const std::string id = crypt.genUUID();
    ASSERT_EQ(id.size(), 36u);
    // Counting the hyphens, index 14 holds the version digit and index 19 the variant, whose top
    // bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_NE(crypt.genUUID(), id);
}

TEST(CryptRsa, KeysFromDecimalTextServeRawRsa)
{
    // The cast matters: the size is a variadic argument that OpenSSL reads as size_t, and a plain
    // int would not match. 1024 bits make the 128-byte blocks used below.
    Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    ASSERT_TRUE(generated);
    const std::string n = decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_N);
    const std::string e = decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_E);
    const std::string d = decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_D);
    const std::string p = decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    const std::string q = decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);

    Crypt crypt;
    // Zero stands for no key.
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(n, e);
    EXPECT_EQ(crypt.rsaGetSize(), 128);

    // The first byte stays zero so that the block, read as a big-endian number, is below the
    // modulus; raw RSA rejects larger values.
    std::string block(128, '\0');
    block[1] = 'h';
    block[2] = 'i';
    block[127] = 'x';
    const std::string sealed = rawRsa(crypt.getRsaKey(), block, true);
    ASSERT_EQ(sealed.size(), 128u);
    EXPECT_EQ(rawRsa(generated.get(), sealed, false), block);
    EXPECT_EQ(rawRsa(crypt.getRsaKey(), sealed, false), ""); // no private part yet

    // Adds to the public key set above, which must already be there; the next test shows the
    // reverse order.
    crypt.rsaSetPrivateKey(p, q, d);
    EXPECT_EQ(rawRsa(crypt.getRsaKey(), sealed, false), block);
    EXPECT_EQ(crypt.rsaGetSize(), 128);
}

TEST(CryptRsa, PrivatePartNeedsThePublicKeyAndSmallKeysAreRefused)
{
    Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    ASSERT_TRUE(generated);
    Crypt early;
    early.rsaSetPrivateKey(decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),
                           decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR2),
                           decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_D));
    EXPECT_EQ(early.rsaGetSize(), 0);
    early.rsaSetPublicKey(decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_N),
                          decimalParam(generated.get(), OSSL_PKEY_PARAM_RSA_E));
    // A leading 0x01 keeps this block below the modulus, whose top byte is at least 0x80.
    const std::string block(128, '\x01');
    const std::string sealed = rawRsa(early.getRsaKey(), block, true);
    // Setting the public key later doesn't bring back the private numbers given too early; they
    // have to be passed again.
    EXPECT_EQ(rawRsa(early.getRsaKey(), sealed, false), ""); // d was not installed

    Pkey small(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(512)));
    ASSERT_TRUE(small);
    Crypt refusing;
    refusing.rsaSetPublicKey(decimalParam(small.get(), OSSL_PKEY_PARAM_RSA_N),
                             decimalParam(small.get(), OSSL_PKEY_PARAM_RSA_E));
    // A refused key leaves the object without one, the same as text that isn't a number.
    EXPECT_EQ(refusing.rsaGetSize(), 0);
    refusing.rsaSetPublicKey("not a number", "65537");
    EXPECT_EQ(refusing.rsaGetSize(), 0);
}
