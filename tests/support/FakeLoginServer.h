#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeAccount.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

class RawConnection;
class RawTcpServer;

// What a client's account login request held, read as the server reads it.
struct FakeAccountLogin
{
    size_t frameSize = 0; // the u16 size field
    bool checksumPresent = false;
    bool checksumValid = false;
    uint8_t opcode = 0;
    uint16_t os = 0;
    uint16_t protocolVersion = 0;
    uint32_t clientVersion = 0;
    std::array<uint32_t, 3> signatures{};
    uint8_t previewState = 0;
    bool secondBlock = false;
    std::array<uint32_t, 4> xteaKey{};
    std::string account;
    std::string password;
    std::string token;
    uint8_t stayLoggedIn = 0;
    // Empty when the request read cleanly.
    std::string error;
};

// The account login of a game server on 127.0.0.1, as the servers of the
// 10.98 and 13.10 generations take it on a port of their own: one request
// (a checksum that a 10.98 server checks and a 13.10 server only needs,
// two RSA blocks deciphered with the test key), one answer framed with the
// checksum and XTEA (the error, the authenticator round, the message of the
// day, the session key, the worlds and characters, each generation's own),
// then the connection closed. Like those servers it refuses a burst of
// connections from one address for a few seconds, without an answer.
// Connections are served one at a time, on the server's own thread.
class FakeLoginServer
{
public:
    // How it answers; a test of bad answers chooses one of the others.
    enum class Mode {
        Answers,
        Silent,       // reads the request and never answers
        Unfinished,   // answers a frame whose size claims more than it sends, and holds the connection
        RawBody,      // answers rawBody (framed as an answer) whatever the request
    };

    struct Options
    {
        uint16_t generation = 1310; // 1098 or 1310
        EVP_PKEY* key = nullptr;    // the private key that deciphers the blocks
        std::vector<FakeAccount> accounts;
        Mode mode = Mode::Answers;
        std::string rawBody;
    };

    explicit FakeLoginServer(Options options);
    ~FakeLoginServer();
    FakeLoginServer(const FakeLoginServer&) = delete;
    FakeLoginServer& operator=(const FakeLoginServer&) = delete;

    int port() const;

    // The session key the server gives the account: 13.10's 24 characters
    // of base64; 10.98's "ACCOUNT\nPASSWORD\nTOKEN\nTICKS".
    std::string sessionKeyOf(const FakeAccount& account, const std::string& token = "") const;
    // The body of the answer to a request (what the server sends, unframed).
    std::string answerTo(const FakeAccountLogin& request) const;

    // The requests read, in order.
    std::vector<FakeAccountLogin> requests() const;
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted, and those refused for coming too fast.
    int connections() const;
    int refused() const;

private:
    void serve(RawConnection& connection);
    FakeAccountLogin readRequest(const std::string& frame) const;
    std::string frameAnswer(const std::string& body, const std::array<uint32_t, 4>& key) const;
    bool refusesNow();

    Options m_options;
    std::unique_ptr<RawTcpServer> m_tcp;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<FakeAccountLogin> m_requests;
    std::deque<std::chrono::steady_clock::time_point> m_arrivals;
    std::chrono::steady_clock::time_point m_refusingUntil{};
    int m_connections = 0;
    int m_refused = 0;
};

} // namespace testsupport
