#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeGameTypes.h"
#include "support/GameMessageBuilder.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace testsupport {

class RawConnection;
class RawTcpServer;

// What the client's login packet held, read as the server reads it.
struct FakeLogin
{
    std::string body;  // the whole packet as received, the block deciphered
    size_t blockStart = 0;
    uint16_t os = 0;
    uint16_t protocolVersion = 0;
    std::optional<uint32_t> clientVersion; // feature 64
    std::optional<std::string> versionText; // client 1281 on
    std::optional<uint16_t> contentRevision; // feature 65
    std::array<uint32_t, 4> xteaKey{}; // feature 63
    std::string accountName;            // feature 2
    std::optional<uint32_t> accountNumber; // without feature 2
    std::string sessionKey;
    std::string characterName;
    std::string password;
    std::optional<std::string> token; // feature 67
    std::optional<uint32_t> challengeTimestamp; // feature 3
    std::optional<uint8_t> challengeRandom;
    std::optional<std::string> extendedData;
    size_t paddingBytes = 0;
    bool paddingIsZero = true;
    bool checksumValid = true;
    // Empty when the packet read cleanly to its end.
    std::string error;
};

// A game server on 127.0.0.1 for tests: its own few lines of framing (size,
// checksum or sequence number, XTEA), a challenge first when feature 3 is on,
// the login packet read with the RSA test key, then the answer (by default
// the session messages and a map description of the world around the
// player) and a record of every message body the client sends. One
// connection at a time, on the server's own thread; every wait is bounded.
class FakeGameServer
{
public:
    // The world a default answer describes.
    struct World
    {
        WirePosition player{100, 100, 7};
        uint32_t playerId = 0x10000001;
        std::string playerName = "Player";
        uint16_t ground = FakeGameTypes::Ground;
        // The tile at a position; empty: ground on every tile of floor 7.
        WireWorld tiles;
    };

    // What a server of a generation players run does beyond its features
    // (all off: the server frames as the features alone say).
    struct Habits
    {
        // With feature 90, sequence numbers only for a client whose
        // operating-system code is 4 to 12; any other keeps the checksum.
        bool sequenceForOsCodes = false;
        // A sequenced frame whose body deflates smaller goes deflated (raw
        // deflate, bit 31 of the sequence number set).
        bool deflate = false;
        // An empty extended opcode (0x32, opcode 0, no text) before the
        // answer to the login.
        bool emptyExtendedOpcodeFirst = false;

        // The habits of the servers of a generation players run: 1310's
        // sequence, deflate and open with the extended opcode; 1098's and
        // every other version's have none.
        static Habits of(uint16_t version);
    };

    // The features the servers of a generation players run expect of a
    // client, as those servers were found to speak on whole sessions (1098
    // and 1310), independent of any table of the client's; nothing for the
    // other versions.
    static std::optional<GameWireProfile> playersServerProfile(uint16_t version);

    struct Options
    {
        GameWireProfile profile;
        Habits habits;
        EVP_PKEY* key = nullptr; // the private key that deciphers the block
        WireItemTypes types = FakeGameTypes::wireTypes();
        GameAreaLayout layout;
        uint32_t challengeTimestamp = 1000;
        uint8_t challengeRandom = 7;
        World world;
        // Run on the server's thread once the login is read; empty: the
        // default answer (see answerLogin).
        std::function<void(FakeGameServer&, const FakeLogin&)> onLogin;
        // Run on the server's thread right after the default answer sent the
        // enter-game message and the map (the rest of a login's burst).
        std::function<void(FakeGameServer&)> onEnterWorld;
    };

    explicit FakeGameServer(Options options);
    ~FakeGameServer();
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    int port() const;
    const Options& options() const { return m_options; }
    // A builder for this server's generation and types.
    GameMessageBuilder builder() const { return GameMessageBuilder(m_options.profile, m_options.types, m_options.layout); }

    // The default answer: login success then, with feature 35, the pending
    // game (and, once the client asks with 0x0F, the enter-game message and
    // the map); without it the enter-game message and the map at once.
    void answerLogin(const FakeLogin& login);
    // The world's tile at a position, the player standing on its tile.
    std::optional<WireTile> worldTile(const WirePosition& position) const;
    // The player as an unknown creature (type 0).
    WireCreature playerCreature() const;

    // Sends one game message with this body, framed as the connection now
    // frames; false without a connection or when the write fails.
    bool send(const std::string& body);
    // Writes bytes as they are (a frame the test made).
    bool sendRaw(const std::string& bytes);
    // The frame send would write for the body (moves the sequence number).
    // The first message of a connection begins with its size when feature
    // 61 is on: the body's, or the one given.
    std::string frame(const std::string& body, std::optional<uint16_t> firstSize = std::nullopt);
    // Ends the connection from the server's side.
    void closeConnection();

    std::optional<FakeLogin> waitForLogin(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The bodies received after the login, in order.
    std::vector<std::string> received() const;
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits for a received body that begins with the opcode; the first such
    // body from index `from` on.
    std::optional<std::string> waitForOpcode(uint8_t opcode, size_t from = 0,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The raw frames received before they were unframed, login included.
    std::vector<std::string> rawFrames() const;
    int connections() const;
    // How many frames of this connection went deflated.
    size_t deflatedFrames() const;
    // Whether the client ended (or the server closed) the last connection.
    bool waitForDisconnect(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void serve(RawConnection& connection);
    bool readFrame(RawConnection& connection, std::string& frame);
    std::optional<std::string> unframe(const std::string& frame);
    FakeLogin readLogin(const std::string& frame);

    Options m_options;
    std::unique_ptr<RawTcpServer> m_tcp;

    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    RawConnection* m_connection = nullptr;
    bool m_connected = false;
    bool m_firstSent = false;
    bool m_checksum = false;
    bool m_xtea = false;
    bool m_sequenced = false;
    uint32_t m_sendSequence = 0;
    size_t m_deflatedFrames = 0;
    std::array<uint32_t, 4> m_key{};
    bool m_enterGamePending = false;
    std::optional<FakeLogin> m_login;
    std::vector<std::string> m_received;
    std::vector<std::string> m_rawFrames;
    int m_connectionCount = 0;
};

} // namespace testsupport
