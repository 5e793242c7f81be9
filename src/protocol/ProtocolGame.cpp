/*
 * Carries a game session from connect to close: login stores the credentials and connects,
 * onConnect sends the login packet or leaves it to the server's challenge, and onRecv parses one
 * message before asking for the next. Failures found here become std::error_code values and go
 * through onError, the same path a broken link takes. The credentials live in members between
 * login and sendLoginPacket, which wipes them whether or not the packet could be built.
 */
#include "protocol/ProtocolGame.h"

#include <asio/error.hpp>
#include <openssl/crypto.h>

#include "assets/ThingTypeManager.h"
#include "core/Crypt.h"
#include "core/Logger.h"
#include "protocol/ProtocolGameSupport.h"
#include "lua/LuaInterface.h"
#include "stdext/cast.h"
#include "stdext/exception.h"

namespace {

// The session ends on these as on a failed link, through onError.
enum class SessionError
{
    LoginPacketNotBuilt = 1,
    InvalidMessageSize = 2,
};

// Gives the codes above a name and a text, so onError can hand them to the scripts just like
// asio's own errors.
class SessionErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "game session"; }
    std::string message(int value) const override
    {
        switch (static_cast<SessionError>(value)) {
        case SessionError::LoginPacketNotBuilt: return "the login packet could not be built";
        case SessionError::InvalidMessageSize: return "invalid message size";
        }
        return "game session error";
    }
};

std::error_code makeError(SessionError error)
{
    // An error_code keeps a pointer to its category, and categories compare by address, so one
    // static object must serve all codes.
    static const SessionErrorCategory category;
    return {static_cast<int>(error), category};
}

// The overwrite must come before clear(), which sets size() to 0. OPENSSL_cleanse is used because
// a compiler may drop a plain memset on memory about to be released.
void wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

} // namespace

using namespace protocolgame;

// Covers a session that ends before its login packet was built.
ProtocolGame::~ProtocolGame() { wipeCredentials(); }

ServerSessionPtr ProtocolGame::makeSession() { return std::make_shared<ProtocolGame>(); }

// Null also when the current session is some other kind of ServerSession.
std::shared_ptr<ProtocolGame> ProtocolGame::ofSession()
{
    return std::dynamic_pointer_cast<ProtocolGame>(g_game.getSession());
}

// The character name stays, as getCharacterName still serves it after login. Repeated calls do no
// harm.
void ProtocolGame::wipeCredentials()
{
    wipe(m_accountName);
    wipe(m_accountPassword);
    wipe(m_authenticatorToken);
    wipe(m_sessionKey);
}

void ProtocolGame::login(std::string_view accountName, std::string_view accountPassword, std::string_view host,
                         uint16_t port, std::string_view characterName, std::string_view authenticatorToken,
                         std::string_view sessionKey)
{
    // Copied before connecting, because the packet is built later, when the caller's views may no
    // longer be valid.
    m_accountName = accountName;
    m_accountPassword = accountPassword;
    m_characterName = characterName;
    m_authenticatorToken = authenticatorToken;
    m_sessionKey = sessionKey;
    connect(host, port);
}

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    // The call leaves its results on the Lua stack; they are popped to keep it balanced.
    if (const int results = luaCallLuaField("onConnect"))
        g_luaInterface.pop(results);
    m_localPlayer = g_game.getLocalPlayer();
    if (feature(Zan::GameProtocolChecksum))
        enableChecksum();
    // The zeros never reach the wire: sendLoginPacket writes the challenge values only with this
    // same feature.
    if (!feature(Zan::GameChallengeOnLogin))
        sendLoginPacket(0, 0);
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& msg)
{
    if (m_firstRecv) {
        m_firstRecv = false;
        if (feature(Zan::GameMessageSizeCheck)) {
            // The size is read before what is left is measured: in one
            // expression the two could come in either order.
            bool sized = false;
            if (msg->getUnreadSize() >= 2) {
                const uint16_t size = msg->getU16();
                // The size excludes its own two bytes: with 10 bytes unread, a value of 8 passes
                // and 10 fails.
                sized = size == msg->getUnreadSize();
            }
            if (!sized) {
                logError(__PRETTY_FUNCTION__, "invalid message size");
                // Nothing more would be read: the session ends as on a
                // failed link instead of waiting for a close.
                onError(makeError(SessionError::InvalidMessageSize));
                return;
            }
        }
    }
    parseMessage(msg);
    recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    // The session's end drops the game session's share of this protocol, and
    // the connection's close drops the share its error callback holds: the
    // protocol holds itself until the error is handled.
    const std::shared_ptr<ProtocolGame> keep = self();
    if (g_game.getSession()) {
        // The server's orderly close is no error to report.
        if (error != asio::error::make_error_code(asio::error::eof))
            g_luaInterface.callGlobalField("g_game", "onConnectionError", error.message(), error.value());
        // Runs for an orderly close too; that case merely skips the script callback.
        g_game.processDisconnect();
    }
    disconnect();
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    if (m_loginSent) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::sendLoginPacket: the login packet was already sent");
        return;
    }
    // Set before building, so a failed attempt also counts and a later call is refused.
    m_loginSent = true;

    const auto msg = request(ClientOpcode::Login);
    try {
        msg->addU16(g_game.getOs());
        msg->addU16(static_cast<uint16_t>(g_game.getProtocolVersion()));
        if (feature(Zan::GameClientVersionU32))
            msg->addU32(static_cast<uint32_t>(g_game.getClientVersion()));
        if (g_game.getClientVersion() >= 1281)
            msg->addString(std::to_string(g_game.getClientVersion()));
        if (feature(Zan::GameContentRevision))
            msg->addU16(g_things.getContentRevision());
        if (feature(Zan::GameLoginZeroByte))
            msg->addU8(0);

        // Marks where the RSA block begins; the padding below is measured from here.
        const uint32_t blockStart = msg->getMessageSize();
        if (feature(Zan::GameLoginPacketEncryption)) {
            msg->addU8(0);
            generateXteaKey();
            for (const uint32_t word : m_xteaKey)
                msg->addU32(word);
        }
        msg->addU8(0);

        // The session key replaces both account name and password.
        if (feature(Zan::GameSessionKey)) {
            msg->addString(m_sessionKey);
            msg->addString(m_characterName);
        } else {
            if (feature(Zan::GameAccountNames))
                msg->addString(m_accountName);
            else
                msg->addU32(stdext::cast_or_default<uint32_t>(m_accountName));
            msg->addString(m_characterName);
            msg->addString(m_accountPassword);
            if (feature(Zan::GameAuthenticator))
                msg->addString(m_authenticatorToken);
        }

        if (feature(Zan::GameChallengeOnLogin)) {
            msg->addU32(challengeTimestamp);
            msg->addU8(challengeRandom);
        }

        std::string extended;
        try {
            extended = queryLuaField<std::string>("getLoginExtendedData");
        } catch (const std::exception& e) {
            // A value that is no text counts as no extended data.
            logError(__PRETTY_FUNCTION__, "ProtocolGame::sendLoginPacket: extended login data: %s", e.what());
        }
        if (!extended.empty())
            msg->addString(extended);

        // Fills the block up to the key's size: with a 128-byte key, a 100-byte block gets 28
        // bytes. A block already that long gets none.
        const int64_t keySize = g_crypt.rsaGetSize();
        const int64_t blockSize = static_cast<int64_t>(msg->getMessageSize()) - blockStart;
        if (blockSize < keySize)
            msg->addPaddingBytes(static_cast<int32_t>(keySize - blockSize));

        // Must follow the last write, padding included, so that the whole block is encrypted.
        if (feature(Zan::GameLoginPacketEncryption))
            msg->encryptRsa();
    } catch (const std::exception& e) {
        // The half-built packet may already hold the password or the XTEA key in plain form.
        OPENSSL_cleanse(msg->data(), OutputMessage::BufferSize);
        wipeCredentials();
        logError(__PRETTY_FUNCTION__, "ProtocolGame::sendLoginPacket: unable to build the login packet: %s", e.what());
        onError(makeError(SessionError::LoginPacketNotBuilt));
        return;
    }

    if (feature(Zan::GameProtocolChecksum))
        enableChecksum();
    send(msg);
    // This relies on send being finished with the message's buffer when it returns.
    OPENSSL_cleanse(msg->data(), OutputMessage::BufferSize);
    wipeCredentials();

    // Turned on only after sending, since the login packet itself delivers the key the server
    // needs to decrypt later messages.
    if (feature(Zan::GameLoginPacketEncryption))
        enableXteaEncryption();
    if (feature(Zan::GameSequencedPackets))
        enabledSequencedPackets();
}
