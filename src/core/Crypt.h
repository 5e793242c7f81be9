#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct bignum_st BIGNUM;

// The system's small cryptographic helpers: local encryption of values the
// scripts store (AES-256-GCM with a random key kept in a 0600 file in the
// per-user directory), the machine UUID, random UUID text, base64, the CRC-32
// checksum text of resource files and downloads, SHA-256, and the program's
// one RSA key (raw RSA, set from decimal text).
//
// Threads: the machine UUID and the RSA key are changed from the Lua thread
// only; the game protocol reads the key on the same thread. base64, crc32 and
// sha256Hex keep no state and run on any thread. The local key is loaded once
// under a lock.
class Crypt
{
public:
    Crypt() = default;
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    std::string genUUID();
    bool setMachineUUID(std::string obfuscated);
    std::string getMachineUUID();

    // The result is base64 text; "" means failure (a wrong key, damaged text).
    // Values written by earlier versions in the old masked form are still read
    // by decrypt, so that the scripts re-save them in the new form.
    std::string encrypt(const std::string& decryptedText, bool useMachineUUID = true);
    std::string decrypt(const std::string& encryptedText, bool useMachineUUID = true);

    // Keys under 1024 bits are refused. The private key needs the public one
    // set first.
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    int32_t rsaGetSize() const;
    // Raw RSA without padding, in place over exactly rsaGetSize() bytes: the
    // public half encrypts, the private half decrypts. False when there is no
    // such key, the size differs or the operation fails.
    bool rsaEncrypt(uint8_t* block, size_t size) const;
    bool rsaDecrypt(uint8_t* block, size_t size) const;
    // The current key (null until a public key is set); owned by Crypt and
    // replaced whenever the setters change its numbers.
    EVP_PKEY* getRsaKey() const { return m_rsaKey; }

    static std::string base64Encode(std::string_view bytes);
    static std::string base64Decode(std::string_view text);
    static std::string xorCrypt(std::string_view buffer, std::string_view key);
    static std::string crc32(std::string_view bytes);
    static std::string sha256Hex(std::string_view bytes);

    // The 8-byte key of the old masked form.
    std::string getCryptKey(bool useMachineUUID) const;
    // The file holding the local encryption key.
    static std::filesystem::path localKeyPath();

private:
    bool rawRsa(uint8_t* block, size_t size, bool encrypt) const;
    bool localKey(std::array<uint8_t, 32>& key);
    std::string decryptLegacy(const std::string& encryptedText, bool useMachineUUID) const;
    std::string associatedData(bool useMachineUUID) const;
    void rebuildRsaKey();

    std::array<uint8_t, 16> m_machineUUID{};
    std::string m_machineUUIDText;

    std::mutex m_keyMutex;
    std::filesystem::path m_keyPath;
    std::array<uint8_t, 32> m_key{};
    bool m_keyLoaded = false;

    EVP_PKEY* m_rsaKey = nullptr;
    BIGNUM* m_n = nullptr;
    BIGNUM* m_e = nullptr;
    BIGNUM* m_d = nullptr;
    BIGNUM* m_p = nullptr;
    BIGNUM* m_q = nullptr;
};

extern Crypt g_crypt;
