/*
 * Plays the server's side of a game session for tests and records what the client sends. The
 * server thread runs serve for a connection: it resets the session state, may send a challenge,
 * reads the login with readLogin, switches framing to what the login and the profile call for, and
 * then loops over readFrame and unframe. Outgoing bodies take the reverse path through frame and
 * sendRaw, from the server thread or a test's thread. Both sides share the session fields under
 * m_mutex, and m_changed wakes the waitFor methods after serve changes them. The mutex is not
 * recursive, so code that holds it must release it before calling send, frame or closeConnection.
 */
#include "support/FakeGameServer.h"

#include <openssl/evp.h>

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "support/RawTcpServer.h"
#include "support/WireCrypto.h"

namespace testsupport {

using namespace wirefeature;

namespace {

// Reads fields of a login packet; a read past the end marks the record.
class LoginReader
{
public:
    // Keeps references to both arguments, so they must outlive the reader. The error lives in the
    // login, which lets a second reader over the same login see a failure of the first.
    LoginReader(const std::string& bytes, FakeLogin& login) : m_bytes(bytes), m_login(login) {}
    size_t pos() const { return m_pos; }
    size_t left() const { return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0; }
    bool ok() const { return m_login.error.empty(); }

    // take has already moved the position when the value is fetched, so the field lies just behind
    // m_pos. A failed read yields 0 and leaves the error for the caller to check.
    uint8_t u8() { return take(1) ? uint8_t(m_bytes[m_pos - 1]) : 0; }
    uint16_t u16() { return take(2) ? wire::loadU16(&m_bytes[m_pos - 2]) : 0; }
    uint32_t u32() { return take(4) ? wire::loadU32(&m_bytes[m_pos - 4]) : 0; }
    std::string string()
    {
        // For the bytes 03 00 41 42 43 the length is 3, the position goes from 2 to 5, and the
        // three bytes from 2 on are returned. If the length itself cannot be read, n is 0 and take
        // still fails because the error is set.
        const uint16_t n = u16();
        if (!take(n))
            return {};
        return m_bytes.substr(m_pos - n, n);
    }
    // A string whose length field is not 0 and fits.
    bool stringFollows() const
    {
        // Looks ahead without moving. The first test keeps the load inside the buffer, and a zero
        // length counts as no string, so zero padding is not mistaken for one.
        return left() >= 2 && wire::loadU16(&m_bytes[m_pos]) != 0 && wire::loadU16(&m_bytes[m_pos]) + 2u <= left();
    }

private:
    bool take(size_t n)
    {
        // The first error sticks: later reads fail without moving the position or replacing the
        // message, so the message names the place where the data ran out.
        if (!ok())
            return false;
        if (left() < n) {
            m_login.error = "the login packet ends at byte " + std::to_string(m_pos);
            return false;
        }
        m_pos += n;
        return true;
    }

    const std::string& m_bytes;
    FakeLogin& m_login;
    size_t m_pos = 0;
};

} // namespace

FakeGameServer::Habits FakeGameServer::Habits::of(uint16_t version)
{
    Habits habits;
    if (version == 1310) {
        habits.sequenceForOsCodes = true;
        habits.deflate = true;
        habits.emptyExtendedOpcodeFirst = true;
    }
    return habits;
}

std::optional<GameWireProfile> FakeGameServer::playersServerProfile(uint16_t version)
{
    GameWireProfile profile;
    profile.clientVersion = profile.protocolVersion = version;
    // Clears the set first, so that the numbers listed below are the whole of it.
    profile.features.reset();
    if (version == 1098)
        profile.with({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 20, 22, 24, 29, 32, 35, 36, 40, 41,
                      42, 43, 44, 45, 46, 48, 49, 50, 51, 52, 53, 54, 57, 59, 61, 62, 63, 64, 65, 66, 67, 69, 70,
                      71, 73, 76, 78, 79, 109});
    else if (version == 1310)
        profile.with({1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 18, 20, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44,
                      45, 46, 49, 50, 51, 52, 53, 54, 57, 59, 61, 62, 63, 64, 65, 66, 69, 70, 71, 73, 76, 78, 79,
                      82, 83, 84, 85, 86, 87, 88, 90, 91, 92, 94, 95, 96, 109, 123});
    else
        return std::nullopt;
    return profile;
}

FakeGameServer::FakeGameServer(Options options) : m_options(std::move(options))
{
    // Started in the constructor's body, when the other members are already initialised, because
    // serve uses the options, the mutex and the session fields from another thread.
    m_tcp = std::make_unique<RawTcpServer>([this](RawConnection& connection) { serve(connection); });
}

FakeGameServer::~FakeGameServer()
{
    // The order matters. The flag makes readFrame give up at its next 50 ms round, and the
    // shutdown wakes a read that is blocked on the socket. m_tcp is then reset by hand because it
    // is declared before the mutex and the condition variable: left to implicit destruction, it
    // would go after them, while serve could still need them.
    m_stopping = true;
    closeConnection();
    m_tcp.reset();
}

int FakeGameServer::port() const { return m_tcp->port(); }

std::optional<WireTile> FakeGameServer::worldTile(const WirePosition& position) const
{
    std::optional<WireTile> tile;
    // A tiles function decides alone, even when it returns nothing for a position. The plain
    // ground is used only without one, and then only on floor 7.
    if (m_options.world.tiles) {
        tile = m_options.world.tiles(position);
    } else if (position.z == 7) {
        WireItem ground;
        ground.id = m_options.world.ground;
        tile = WireTile{};
        tile->things.push_back(ground);
    }
    // The player goes on top of whatever the tile holds, and gets an otherwise empty tile when
    // there was none, so the map always shows the player at the configured position.
    if (position == m_options.world.player) {
        if (!tile)
            tile = WireTile{};
        tile->things.push_back(playerCreature());
    }
    return tile;
}

WireCreature FakeGameServer::playerCreature() const
{
    WireCreature player;
    player.marker = WireCreature::Unknown;
    player.id = m_options.world.playerId;
    player.type = 0;
    player.name = m_options.world.playerName;
    player.outfit.lookType = 1;
    return player;
}

void FakeGameServer::answerLogin(const FakeLogin&)
{
    GameMessageBuilder out = builder();
    out.loginSuccess(m_options.world.playerId);
    if (m_options.profile.has(LoginPending)) {
        out.pendingGame();
        {
            // The flag is raised before the message leaves, so it is set by the time the client
            // can answer with 0x0F. The inner scope releases the lock first, since send takes it
            // again.
            std::lock_guard lock(m_mutex);
            m_enterGamePending = true;
        }
        send(out.take());
        return;
    }
    out.enterGame().mapDescription(m_options.world.player, [this](const WirePosition& p) { return worldTile(p); });
    send(out.take());
    if (m_options.onEnterWorld)
        m_options.onEnterWorld(*this);
}

// Wraps a body from the inside out: first-message size, deflate, XTEA, sequence number or
// checksum, outer size. unframe relies on the same nesting. Calling this changes the session even
// if the result is never written: it uses up the first-message slot and, when sequenced, a number.
std::string FakeGameServer::frame(const std::string& body, std::optional<uint16_t> firstSize)
{
    std::lock_guard lock(m_mutex);
    std::string payload = body;
    if (m_options.profile.has(MessageSizeCheck) && !m_firstSent) {
        const uint16_t size = firstSize.value_or(static_cast<uint16_t>(payload.size()));
        // Sizes go low byte first: 300 is 0x012C and becomes 2C 01. A given firstSize replaces
        // only this field, which lets a test announce a size that differs from the body's.
        payload.insert(0, std::string{char(size), char(size >> 8)});
    }
    m_firstSent = true;
    bool deflated = false;
    if (m_sequenced && m_options.habits.deflate) {
        // Keeps the packed form only when it is strictly smaller. Otherwise the plain payload goes
        // out with bit 31 clear, and the frame is not counted.
        if (std::optional<std::string> packed = wire::rawDeflate(payload); packed && packed->size() < payload.size()) {
            payload = std::move(*packed);
            deflated = true;
            ++m_deflatedFrames;
        }
    }
    if (m_xtea) {
        // The inner size is written before padding, so the receiver can cut the padding off. A
        // payload of 5 bytes becomes 7 with its size and gets one zero to reach 8; one of 6 bytes
        // is already at 8 and gets none.
        const uint16_t inner = static_cast<uint16_t>(payload.size());
        payload.insert(0, std::string{char(inner), char(inner >> 8)});
        payload.append((8 - payload.size() % 8) % 8, '\0');
        wire::xtea(payload, 0, m_key, true);
    }
    if (m_sequenced || m_checksum) {
        char field[4];
        // The counter starts at 0 and keeps to the low 31 bits, so the third frame carries 2, or
        // 0x80000002 when deflated. The checksum covers the payload as it stands here, after
        // encryption.
        wire::storeU32(field, m_sequenced ? (m_sendSequence++ & 0x7FFFFFFFu) | (deflated ? 0x80000000u : 0u)
                                    : wire::adler32(payload, 0));
        payload.insert(0, field, 4);
    }
    // Counts the sequence or checksum field and the payload, but not these two size bytes
    // themselves.
    const uint16_t size = static_cast<uint16_t>(payload.size());
    payload.insert(0, std::string{char(size), char(size >> 8)});
    return payload;
}

bool FakeGameServer::send(const std::string& body) { return sendRaw(frame(body)); }

bool FakeGameServer::sendRaw(const std::string& bytes)
{
    // Holding the lock through the write keeps serve from clearing m_connection while it is in
    // use.
    std::lock_guard lock(m_mutex);
    return m_connection && m_connection->write(bytes);
}

void FakeGameServer::closeConnection()
{
    std::lock_guard lock(m_mutex);
    // Shuts the stream down instead of closing the descriptor: the server thread may be waiting on
    // it, and wakes with the end of the stream. serve then clears m_connection itself.
    if (m_connection)
        ::shutdown(m_connection->fd(), SHUT_RDWR);
}

bool FakeGameServer::readFrame(RawConnection& connection, std::string& frame)
{
    // Bounded only by the connection's end: the client may stay quiet for
    // as long as a test likes; the socket's end (client or closeConnection)
    // ends the wait, and so does the server's destruction.
    std::string head;
    while (head.size() < 2) {
        if (m_stopping)
            return false;
        pollfd p{connection.fd(), POLLIN, 0};
        // Waits in slices of 50 ms, so a quiet client does not delay a stop for longer than that.
        // An interval without data just goes round again.
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char buffer[2];
        // Asks only for the missing part of the size field, so no byte of the body is consumed
        // here.
        const ssize_t n = ::recv(connection.fd(), buffer, 2 - head.size(), 0);
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    const uint16_t size = wire::loadU16(head.data());
    std::string body;
    // A size of 0 skips the loop and gives a frame of just its two head bytes. Once a size has
    // arrived the body is no longer waited for indefinitely: a read that brings nothing ends the
    // connection.
    while (body.size() < size) {
        std::string part = connection.readExactly(size - body.size(), std::chrono::seconds(10));
        if (part.empty())
            return false;
        body += part;
    }
    frame = head + body;
    return true;
}

std::optional<std::string> FakeGameServer::unframe(const std::string& frame)
{
    // The frame must hold at least its two size bytes, which readFrame guarantees.
    std::string data = frame.substr(2);
    bool checksum, xteaOn, sequenced;
    std::array<uint32_t, 4> key;
    {
        // Copies the framing state, so that the checksum and the decryption run without holding
        // the lock.
        std::lock_guard lock(m_mutex);
        checksum = m_checksum;
        xteaOn = m_xtea;
        sequenced = m_sequenced;
        key = m_key;
    }
    if (checksum || sequenced) {
        if (data.size() < 4)
            return std::nullopt;
        const uint32_t field = wire::loadU32(data.data());
        data.erase(0, 4);
        // A sequence number is dropped without being compared to anything; only a checksum can
        // reject the frame here.
        if (!sequenced && field != wire::adler32(data, 0))
            return std::nullopt;
    }
    if (xteaOn) {
        if (data.empty() || data.size() % 8 != 0)
            return std::nullopt;
        wire::xtea(data, 0, key, false);
        // The test above leaves at least 8 bytes, so the inner size can be read. In 16 deciphered
        // bytes it may be at most 14; the bytes after it are padding and are cut off.
        const uint16_t inner = wire::loadU16(data.data());
        if (inner + 2u > data.size())
            return std::nullopt;
        data = data.substr(2, inner);
    }
    return data;
}

FakeLogin FakeGameServer::readLogin(const std::string& frame)
{
    const GameWireProfile& profile = m_options.profile;
    FakeLogin login;
    std::string body = frame.substr(2);
    if (profile.has(ProtocolChecksum)) {
        // The sum skips the four bytes of the field itself. A mismatch is only noted in
        // checksumValid, and the packet is still read.
        login.checksumValid = body.size() >= 4 && wire::loadU32(body.data()) == wire::adler32(body, 4);
        body.erase(0, std::min<size_t>(4, body.size()));
    }

    LoginReader reader(body, login);
    if (reader.u8() != 0x0A && login.error.empty())
        login.error = "the login packet does not start with 0x0A";
    login.os = reader.u16();
    login.protocolVersion = reader.u16();
    if (profile.has(ClientVersionU32))
        login.clientVersion = reader.u32();
    if (profile.clientVersion >= 1281)
        login.versionText = reader.string();
    if (profile.has(ContentRevision))
        login.contentRevision = reader.u16();
    if (profile.has(LoginZeroByte) && reader.u8() != 0 && login.error.empty())
        login.error = "the byte before the block is not 0";
    login.blockStart = reader.pos();

    if (profile.has(LoginPacketEncryption) && login.error.empty()) {
        // The block is the last part of the packet, as long as the key's modulus: 128 bytes for a
        // 1024-bit key. Without a key the size is 0 and the login gets an error. Deciphering
        // happens in place, so body holds plain text afterwards.
        const int size = m_options.key ? EVP_PKEY_get_size(m_options.key) : 0;
        if (size <= 0 || body.size() < static_cast<size_t>(size) ||
            !wire::rsaDecrypt(m_options.key, body, body.size() - size, static_cast<size_t>(size)))
            login.error = "the block cannot be deciphered";
    }
    login.body = body;
    if (!login.error.empty())
        return login;

    LoginReader block(body, login);
    // Steps over the header up to the block. These bytes were read once already, so this cannot
    // fail.
    for (size_t i = 0; i < login.blockStart; ++i)
        block.u8();
    if (profile.has(LoginPacketEncryption)) {
        if (block.u8() != 0 && login.error.empty())
            login.error = "the block does not start with 0";
        for (uint32_t& word : login.xteaKey)
            word = block.u32();
    }
    if (block.u8() != 0 && login.error.empty())
        login.error = "the byte before the credentials is not 0";
    if (profile.has(SessionKey)) {
        login.sessionKey = block.string();
        login.characterName = block.string();
    } else {
        if (profile.has(AccountNames))
            login.accountName = block.string();
        else
            login.accountNumber = block.u32();
        login.characterName = block.string();
        login.password = block.string();
        if (profile.has(Authenticator))
            login.token = block.string();
    }
    if (profile.has(ChallengeOnLogin)) {
        login.challengeTimestamp = block.u32();
        login.challengeRandom = block.u8();
    }
    // Optional data and padding both follow the credentials without a marker. What comes next is
    // taken as a string only if its length is not 0 and fits; the rest counts as padding.
    if (block.stringFollows())
        login.extendedData = block.string();
    login.paddingBytes = block.left();
    for (size_t i = block.pos(); i < body.size(); ++i)
        login.paddingIsZero = login.paddingIsZero && body[i] == 0;
    return login;
}

void FakeGameServer::serve(RawConnection& connection)
{
    {
        // Each connection starts afresh, framed without encryption or sequence numbers until a
        // login brings the key. Only m_connectionCount carries over, so the logins and bodies of
        // an earlier connection are gone once a new one begins.
        std::lock_guard lock(m_mutex);
        m_connection = &connection;
        m_connected = true;
        ++m_connectionCount;
        m_firstSent = false;
        m_checksum = m_options.profile.has(ProtocolChecksum);
        m_xtea = false;
        m_sequenced = false;
        m_sendSequence = 0;
        m_deflatedFrames = 0;
        m_key = {};
        m_enterGamePending = false;
        m_login.reset();
        m_received.clear();
        m_rawFrames.clear();
    }
    m_changed.notify_all();

    if (m_options.profile.has(ChallengeOnLogin))
        send(builder().challenge(m_options.challengeTimestamp, m_options.challengeRandom).take());

    std::string frameBytes;
    if (readFrame(connection, frameBytes)) {
        FakeLogin login = readLogin(frameBytes);
        {
            // The new framing takes effect in one step after the login and before any answer: the
            // challenge went out unencrypted, and what follows uses the client's key. With
            // sequenceForOsCodes, a client with code 10 gets sequence numbers, while one with code
            // 2 stays with the checksum.
            std::lock_guard lock(m_mutex);
            m_rawFrames.push_back(frameBytes);
            m_xtea = m_options.profile.has(LoginPacketEncryption);
            m_sequenced = m_options.profile.has(SequencedPackets) &&
                          (!m_options.habits.sequenceForOsCodes || (login.os >= 4 && login.os <= 12));
            m_key = login.xteaKey;
            m_login = login;
        }
        m_changed.notify_all();
        if (m_options.habits.emptyExtendedOpcodeFirst)
            send(builder().extendedOpcode(0, "").take());
        // Runs without the lock, so the callback may call send and the other public methods.
        if (m_options.onLogin)
            m_options.onLogin(*this, login);
        else
            answerLogin(login);

        while (readFrame(connection, frameBytes)) {
            std::optional<std::string> body = unframe(frameBytes);
            bool enterGame = false;
            {
                std::lock_guard lock(m_mutex);
                m_rawFrames.push_back(frameBytes);
                if (body) {
                    // Tested and cleared under one lock, so a repeated 0x0F does not enter the
                    // game twice. The body must be that single byte. It is recorded in m_received
                    // like other bodies, while a frame that fails unframe appears only in
                    // m_rawFrames.
                    enterGame = m_enterGamePending && body->size() == 1 && uint8_t((*body)[0]) == 0x0F;
                    if (enterGame)
                        m_enterGamePending = false;
                    m_received.push_back(*body);
                }
            }
            m_changed.notify_all();
            if (enterGame) {
                send(builder()
                         .enterGame()
                         .mapDescription(m_options.world.player, [this](const WirePosition& p) { return worldTile(p); })
                         .take());
                if (m_options.onEnterWorld)
                    m_options.onEnterWorld(*this);
            }
        }
    }

    {
        // Forgets the connection before the handler returns, so a later send reports false instead
        // of using a dangling pointer.
        std::lock_guard lock(m_mutex);
        m_connection = nullptr;
        m_connected = false;
    }
    m_changed.notify_all();
}

std::optional<FakeLogin> FakeGameServer::waitForLogin(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // On a timeout the result is empty. A login that was read with an error counts as arrived, so
    // callers must look at its error field.
    m_changed.wait_for(lock, timeout, [this] { return m_login.has_value(); });
    return m_login;
}

std::vector<std::string> FakeGameServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool FakeGameServer::waitForReceived(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this, count] { return m_received.size() >= count; });
}

std::optional<std::string> FakeGameServer::waitForOpcode(uint8_t opcode, size_t from,
                                                         std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    // Each wake-up scans again from the given index, and the predicate itself stores the match. A
    // timeout leaves found empty, and an index past the end simply waits for more bodies.
    m_changed.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < m_received.size(); ++i)
            if (!m_received[i].empty() && uint8_t(m_received[i][0]) == opcode) {
                found = m_received[i];
                return true;
            }
        return false;
    });
    return found;
}

std::vector<std::string> FakeGameServer::rawFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_rawFrames;
}

int FakeGameServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionCount;
}

size_t FakeGameServer::deflatedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_deflatedFrames;
}

bool FakeGameServer::waitForDisconnect(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The count keeps this from succeeding before a first client has connected, when m_connected
    // is false as well.
    return m_changed.wait_for(lock, timeout, [this] { return m_connectionCount > 0 && !m_connected; });
}

} // namespace testsupport
