/*
 * Answers account login requests for tests in the manner of one of two server generations, 1098 or
 * the newer one. For each connection serve first asks refusesNow whether to turn it away, then
 * reads one frame, has readRequest decode and decipher it, records the result and replies
 * according to the configured mode. Normal replies are built by answerTo and wrapped by
 * frameAnswer with the XTEA key the client sent in its own request. The request's error field ties
 * the steps together: once it is set, later reads do nothing and no answer goes out. Counters and
 * recorded requests are shared with the test's thread under m_mutex.
 */
#include "support/FakeLoginServer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <poll.h>
#include <sys/socket.h>

#include "support/Eventually.h"
#include "support/RawTcpServer.h"
#include "support/WireCrypto.h"

namespace testsupport {

namespace {

// Reads the fields of a request; a read past the end leaves the error.
class RequestReader
{
public:
    // Reading can start at an offset, which lets separate readers cover the header and each block.
    // They share one error string, so a failure in one stops the others.
    RequestReader(const std::string& bytes, std::string& error, size_t from = 0)
        : m_bytes(bytes), m_error(error), m_pos(from)
    {
    }
    size_t pos() const { return m_pos; }
    size_t left() const { return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0; }

    uint8_t u8() { return take(1) ? uint8_t(m_bytes[m_pos - 1]) : 0; }
    uint16_t u16() { return take(2) ? wire::loadU16(&m_bytes[m_pos - 2]) : 0; }
    uint32_t u32() { return take(4) ? wire::loadU32(&m_bytes[m_pos - 4]) : 0; }
    std::string string()
    {
        const uint16_t n = u16();
        // When the length cannot be read, n is 0, but take still fails on the stored error and the
        // result is empty.
        return take(n) ? m_bytes.substr(m_pos - n, n) : std::string();
    }

private:
    bool take(size_t n)
    {
        // Keeps the first error: later reads return 0 or an empty string and leave the position
        // alone.
        if (!m_error.empty())
            return false;
        if (left() < n) {
            m_error = "the request ends at byte " + std::to_string(m_pos);
            return false;
        }
        m_pos += n;
        return true;
    }
    const std::string& m_bytes;
    std::string& m_error;
    size_t m_pos;
};

// A body being written: plain fields, little-endian.
struct Body
{
    std::string bytes;
    Body& u8(uint8_t v)
    {
        bytes.push_back(char(v));
        return *this;
    }
    Body& u16(uint16_t v)
    {
        bytes += wire::u16Bytes(v);
        return *this;
    }
    Body& u32(uint32_t v)
    {
        char field[4];
        wire::storeU32(field, v);
        bytes.append(field, 4);
        return *this;
    }
    Body& string(const std::string& text)
    {
        // The length field has 16 bits, so a text must stay below 65536 bytes for the field to
        // match it.
        u16(static_cast<uint16_t>(text.size()));
        bytes += text;
        return *this;
    }
};

// Reads until the peer ends the stream or the server stops.
void holdUntilClosed(RawConnection& connection, const std::atomic<bool>& stopping)
{
    // Each round waits for the peer at most 50 ms, so that a stop is seen.
    eventually(
        [&] {
            if (stopping)
                return true;
            pollfd p{connection.fd(), POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            // A timeout returns false and goes round again, while a poll error ends the wait.
            // Bytes that do arrive are read and thrown away, so that the end of the stream behind
            // them can be noticed.
            if (ready <= 0)
                return ready < 0;
            char buffer[256];
            return ::recv(connection.fd(), buffer, sizeof buffer, 0) <= 0;
        },
        std::chrono::seconds(60), {}, std::chrono::seconds(0));
}

} // namespace

FakeLoginServer::FakeLoginServer(Options options) : m_options(std::move(options))
{
    m_tcp = std::make_unique<RawTcpServer>([this](RawConnection& connection) { serve(connection); });
}

FakeLoginServer::~FakeLoginServer()
{
    // The flag goes up first, so that a connection held open lets go at its next round. The
    // listener is then taken down while the members serve uses still exist.
    m_stopping = true;
    m_tcp.reset();
}

int FakeLoginServer::port() const { return m_tcp->port(); }

std::string FakeLoginServer::sessionKeyOf(const FakeAccount& account, const std::string& token) const
{
    // Four lines joined by newlines: name, password, token and a fixed number. An account without
    // a token in the request leaves the third line empty.
    if (m_options.generation == 1098)
        return account.name + "\n" + account.password + "\n" + token + "\n" + "29000000";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(account.name.data()), account.name.size(), digest);
    unsigned char text[33] = {};
    // Encodes the first 18 of the digest's 32 bytes. Since 18 divides by 3, Base64 gives exactly
    // 24 characters without padding. The key depends on the account name alone, so repeated logins
    // get the same one.
    EVP_EncodeBlock(text, digest, 18);
    return std::string(reinterpret_cast<const char*>(text), 24);
}

bool FakeLoginServer::refusesNow()
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    ++m_connections;
    // Connections inside a refusal period are counted but not entered in m_arrivals, so they
    // neither prolong the period nor add to the next burst.
    if (now < m_refusingUntil) {
        ++m_refused;
        return true;
    }
    // The first arrival has no predecessor and gets the largest gap, so it cannot look like part
    // of a burst.
    const auto gap = m_arrivals.empty() ? std::chrono::steady_clock::duration::max() : now - m_arrivals.back();
    m_arrivals.push_back(now);
    while (!m_arrivals.empty() && now - m_arrivals.front() > std::chrono::seconds(5))
        m_arrivals.pop_front();
    // Both conditions must hold: more than five arrivals within 5 seconds, and the latest less
    // than 500 ms after the one before. Six connections 100 ms apart get the sixth refused, along
    // with those of the next 3 seconds; six that are 900 ms apart all pass.
    if (m_arrivals.size() > 5 && gap < std::chrono::milliseconds(500)) {
        m_refusingUntil = now + std::chrono::seconds(3);
        ++m_refused;
        return true;
    }
    return false;
}

FakeAccountLogin FakeLoginServer::readRequest(const std::string& frame) const
{
    FakeAccountLogin request;
    request.frameSize = frame.size() >= 2 ? wire::loadU16(frame.data()) : 0;
    std::string body = frame.size() >= 2 ? frame.substr(2) : std::string();
    // Presence and validity are kept apart because the two generations differ in which one they
    // insist on. The sum leaves out the field's own four bytes.
    request.checksumPresent = body.size() >= 4;
    request.checksumValid = request.checksumPresent && wire::loadU32(body.data()) == wire::adler32(body, 4);
    body.erase(0, std::min<size_t>(4, body.size()));

    RequestReader head(body, request.error);
    request.opcode = head.u8();
    request.os = head.u16();
    request.protocolVersion = head.u16();
    // The fields differ by the version the client itself states, not by the server's generation,
    // so a client of the wrong version can still be read and told so.
    if (request.protocolVersion >= 971)
        request.clientVersion = head.u32();
    for (uint32_t& signature : request.signatures)
        signature = head.u32();
    if (request.protocolVersion >= 971)
        request.previewState = head.u8();
    if (!request.error.empty())
        return request;

    const int keySize = m_options.key ? EVP_PKEY_get_size(m_options.key) : 0;
    // Without a key, a block is taken to be 128 bytes long, the size for a 1024-bit key.
    const size_t block = keySize > 0 ? static_cast<size_t>(keySize) : 128;
    const size_t first = head.pos();
    if (head.left() < block) {
        request.error = "the request has no block";
        return request;
    }
    // The second block is the message's last one.
    request.secondBlock = head.left() >= 2 * block;
    if (!wire::rsaDecrypt(m_options.key, body, first, block) ||
        (request.secondBlock && !wire::rsaDecrypt(m_options.key, body, body.size() - block, block))) {
        request.error = "a block does not decipher";
        return request;
    }
    RequestReader one(body, request.error, first);
    if (one.u8() != 0 && request.error.empty())
        request.error = "the first block does not start with 0";
    for (uint32_t& word : request.xteaKey)
        word = one.u32();
    request.account = one.string();
    request.password = one.string();
    if (request.secondBlock && request.error.empty()) {
        RequestReader two(body, request.error, body.size() - block);
        if (two.u8() != 0 && request.error.empty())
            request.error = "the second block does not start with 0";
        request.token = two.string();
        request.stayLoggedIn = two.u8();
    }
    return request;
}

std::string FakeLoginServer::answerTo(const FakeAccountLogin& request) const
{
    const bool old = m_options.generation == 1098;
    // The error opcode of protocol 1076 on.
    const auto error = [](const std::string& text) { return Body().u8(0x0B).string(text).bytes; };
    if (request.protocolVersion != m_options.generation)
        return error(old ? "Only clients with protocol 10.98 allowed!" : "Only clients with protocol 13.10 allowed!");
    // The newer generation returns an empty body here, which serve takes as a sign to end without
    // an answer.
    if (!request.secondBlock)
        return old ? error("Invalid authentication token.") : std::string();
    const FakeAccount* account = nullptr;
    // The loop does not stop at a match, so the last of several matching accounts wins. An email
    // counts only for the newer generation, and an empty one never matches an empty account field.
    for (const FakeAccount& candidate : m_options.accounts)
        if (candidate.name == request.account || (!old && !candidate.email.empty() && candidate.email == request.account))
            account = &candidate;
    if (!account || account->password != request.password)
        return error("Account name or password is not correct.");

    Body body;
    if (!account->token.empty()) {
        // A missing or wrong token ends the answer with 0x0D alone. A right one puts 0x0C in front
        // of the session data, and an account without a token ignores whatever the request holds.
        if (request.token != account->token)
            return Body().u8(0x0D).u8(0).bytes;
        body.u8(0x0C).u8(0);
    }
    if (old && !account->messageOfTheDay.empty())
        body.u8(0x14).string(account->messageOfTheDay);
    body.u8(0x28).string(sessionKeyOf(*account, request.token));
    // The counts of worlds and characters each go out as one byte, so an account can list at most
    // 255 of either.
    body.u8(0x64).u8(static_cast<uint8_t>(account->worlds.size()));
    for (const FakeWorld& world : account->worlds)
        body.u8(world.id).string(world.name).string(world.host).u16(world.port).u8(0);
    body.u8(static_cast<uint8_t>(account->characters.size()));
    for (const FakeCharacter& character : account->characters)
        body.u8(character.worldId).string(character.name);
    body.u8(0).u8(account->premium ? 1 : 0).u32(account->premiumEnd);
    return body.bytes;
}

std::string FakeLoginServer::frameAnswer(const std::string& body, const std::array<uint32_t, 4>& key) const
{
    // A body of 13 bytes becomes 15 with its size, is padded to 16 and encrypted, and gets a
    // 4-byte checksum over the encrypted bytes. The outer size then says 20.
    std::string payload = wire::u16Bytes(static_cast<uint16_t>(body.size())) + body;
    payload.append((8 - payload.size() % 8) % 8, '\0');
    wire::xtea(payload, 0, key, true);
    char checksum[4];
    wire::storeU32(checksum, wire::adler32(payload));
    payload.insert(0, checksum, 4);
    return wire::u16Bytes(static_cast<uint16_t>(payload.size())) + payload;
}

void FakeLoginServer::serve(RawConnection& connection)
{
    // A refused connection ends before anything is read, so it leaves no entry in m_requests.
    if (refusesNow())
        return;
    std::string head = connection.readExactly(2, std::chrono::seconds(10));
    if (head.size() < 2)
        return;
    const std::string rest = connection.readExactly(wire::loadU16(head.data()), std::chrono::seconds(10));
    const FakeAccountLogin request = readRequest(head + rest);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the checks below, so a test can also inspect a request that gets no
        // answer.
        m_requests.push_back(request);
    }
    m_changed.notify_all();

    // A 10.98 server closes at once on a wrong checksum; a 13.10 server
    // only needs the field.
    const bool old = m_options.generation == 1098;
    if (!request.error.empty() || (old ? !request.checksumValid : !request.checksumPresent))
        return;
    switch (m_options.mode) {
    case Mode::Silent:
        holdUntilClosed(connection, m_stopping);
        return;
    case Mode::Unfinished: {
        const std::string frame = frameAnswer(answerTo(request), request.xteaKey);
        // The size field at the front still announces the whole frame, so the client is left
        // waiting for the other half while the connection stays open.
        connection.write(frame.substr(0, frame.size() / 2));
        holdUntilClosed(connection, m_stopping);
        return;
    }
    case Mode::RawBody:
        // Sends the test's own body whatever the account or version, but still encrypted with the
        // key from the request.
        connection.write(frameAnswer(m_options.rawBody, request.xteaKey));
        break;
    case Mode::Answers: {
        const std::string body = answerTo(request);
        if (body.empty())
            return;
        connection.write(frameAnswer(body, request.xteaKey));
        break;
    }
    }
    // The server closes once it has answered.
    connection.shutdownWrite();
}

std::vector<FakeAccountLogin> FakeLoginServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeLoginServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Requests add up over all connections, so the count is a total since the server started and a
    // count of 0 returns at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

int FakeLoginServer::connections() const
{
    std::lock_guard lock(m_mutex);
    // Includes the refused connections and those that ended before sending a full request, so it
    // can exceed the number of recorded requests.
    return m_connections;
}

int FakeLoginServer::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

} // namespace testsupport
