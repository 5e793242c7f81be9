/*
 * Checks the frame format and the link that carries it. Framing tests compare the output of
 * frameMessage with bytes built by hand; link tests pass frames over a loopback pair and poll the
 * network until a callback or an error shows the result. Both ends must hold matching options and
 * keys when a frame crosses, and a recv call takes in one frame, so handlers that expect more call
 * it again.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "net/Protocol.h"
#include "net/ProxyManager.h"
#include "net/TransportFraming.h"
#include "support/NetFixtures.h"

using namespace testsupport;

namespace {

std::string le32(uint32_t v) { return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }

std::string framed(const std::string& body, framing::Options options, uint32_t& sequence,
                   const framing::XteaKey& key = {1, 2, 3, 4})
{
    OutputMessage message;
    message.setBuffer(body);
    Protocol::frameMessage(message, options, key, sequence);
    return message.getBuffer();
}

std::string rawDeflate(const std::string& body)
{
    // Zero-initialising the stream picks zlib's default allocators. The negative window size of
    // -15 asks for raw deflate with a 32 KB window and no zlib header or trailer.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete;
    // total_out then cuts the string to what was written.
    std::string out(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class ProtocolPair : public ::testing::Test, protected LoopbackPair
{
protected:
    void SetUp() override { ASSERT_TRUE(open()); }
    void TearDown() override { close(); }
};

} // namespace

TEST(ProtocolFraming, FramesAreByteExactForEachOptionSet)
{
    const std::string body = bytes({0x0A, 0x0B, 0x0C});
    uint32_t sequence = 0;
    EXPECT_EQ(framed(body, {}, sequence), bytes({3, 0}) + body);
    const uint32_t adler = framing::adler32(reinterpret_cast<const uint8_t*>(body.data()), 3);
    EXPECT_EQ(adler, 0x00430022u); // a = 1 + 10 + 11 + 12, b = 11 + 22 + 34
    // The length field leaves out its own two bytes: 4 of checksum and 3 of body give 7.
    EXPECT_EQ(framed(body, {true, false, false}, sequence), bytes({7, 0}) + le32(adler) + body);

    const framing::XteaKey key{1, 2, 3, 4};
    const std::string withXtea = framed(body, {true, false, true}, sequence, key);
    // The 14 bytes are the outer length (2), the checksum (4) and one XTEA block (8). The block
    // holds an inner length of 3, the body and three zeros of padding. The checksum covers the
    // encrypted block, so a receiver can compare it before decrypting.
    ASSERT_EQ(withXtea.size(), 14u);
    EXPECT_EQ(withXtea.substr(0, 2), bytes({12, 0}));
    std::string block = withXtea.substr(6);
    EXPECT_EQ(withXtea.substr(2, 4), le32(framing::adler32(reinterpret_cast<const uint8_t*>(block.data()), 8)));
    framing::xteaDecrypt(reinterpret_cast<uint8_t*>(block.data()), 8, key);
    EXPECT_EQ(block, bytes({3, 0}) + body + bytes({0, 0, 0}));

    // 2 + 6 bytes need no padding, 2 + 7 bytes get seven.
    EXPECT_EQ(framed(std::string(6, 'x'), {false, false, true}, sequence).size(), 2u + 8u);
    EXPECT_EQ(framed(std::string(7, 'x'), {false, false, true}, sequence).size(), 2u + 16u);

    // Sequence numbers start at 0 and take precedence over the checksum.
    sequence = 0;
    EXPECT_EQ(framed(body, {true, true, false}, sequence), bytes({7, 0}) + le32(0) + body);
    EXPECT_EQ(framed(body, {true, true, false}, sequence), bytes({7, 0}) + le32(1) + body);
    EXPECT_EQ(sequence, 2u);
}

TEST(ProtocolFraming, XteaMatchesThePublishedAlgorithmBlockByBlock)
{
    // Reference: one block at a time, the cycle inside. Few blocks run one
    // by one, groups of them side by side, and a last short group on its own
    // lanes: every count gives the reference.
    const framing::XteaKey key{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    for (const size_t blocks : {size_t(1), size_t(3), size_t(4), size_t(16), size_t(17), size_t(19), size_t(20), size_t(35)}) {
        SCOPED_TRACE(blocks);
        std::string data;
        // The text repeats after three blocks, so i / 24 shifts each repeat by one character:
        // block 0 is 01234567 and block 3 is 12345678. Blocks mixed up between lanes would
        // therefore change the result.
        for (size_t i = 0; i < blocks * 8; ++i)
            data += char("0123456789abcdefFEDCBA98"[i % 24] + i / 24);
        const std::string plain = data;
        std::string reference = data;
        for (size_t b = 0; b < reference.size(); b += 8) {
            uint32_t v[2];
            std::memcpy(v, reference.data() + b, 8);
            uint32_t sum = 0;
            // The order inside the cycle matters: the first half takes its key word from the sum
            // before the addition, the second half from the sum after it. Unsigned arithmetic
            // makes the overflow wrap, as the cipher needs.
            for (int i = 0; i < 32; ++i) {
                v[0] += (((v[1] << 4) ^ (v[1] >> 5)) + v[1]) ^ (sum + key[sum & 3]);
                sum += 0x9E3779B9;
                v[1] += (((v[0] << 4) ^ (v[0] >> 5)) + v[0]) ^ (sum + key[(sum >> 11) & 3]);
            }
            std::memcpy(reference.data() + b, v, 8);
        }
        framing::xteaEncrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), key);
        EXPECT_EQ(data, reference);
        framing::xteaDecrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), key);
        EXPECT_EQ(data, plain);
    }
}

TEST(ProtocolFraming, ScriptPositionsCannotMakeASendReadPastTheBuffer)
{
    OutputMessage message;
    message.addU8(1);
    message.setMessageSize(65535);
    uint32_t sequence = 0;
    EXPECT_THROW(Protocol::frameMessage(message, {true, false, true}, {}, sequence), std::exception);
    message.reset();
    // With the 2-byte inner length this makes 65529 bytes, and padding to a multiple of 8 would
    // need 65536.
    message.addString(std::string(65525, 'q')); // 65527 bytes: no room for the padding
    EXPECT_THROW(Protocol::frameMessage(message, {false, false, true}, {}, sequence), std::exception);
    EXPECT_EQ(message.getHeaderPos(), 8u);

    // A failed send leaves nothing on the link.
    auto protocol = std::make_shared<CallbackProtocol>();
    auto out = std::make_shared<OutputMessage>();
    out->setWritePos(65535);
    out->setMessageSize(65535);
    EXPECT_THROW(protocol->send(out), std::exception);
    EXPECT_THROW(protocol->send(nullptr), std::exception);
}

TEST_F(ProtocolPair, ABodyWithThePacketsBitSetIsInflatedAndEachFrameIndependently)
{
    for (auto* p : {client.get(), serverSide.get()}) {
        p->enabledSequencedPackets();
        p->enableXteaEncryption();
        p->setXteaKey(5, 6, 7, 8);
    }
    std::vector<std::string> received;
    serverSide->received = [&](InputMessage& message) {
        received.push_back(bodyOf(message));
        serverSide->recv();
    };
    serverSide->recv();

    // Each body is a complete deflate stream of its own, so an inflater that kept its state from
    // the first would fail on the second.
    const std::string first(3000, 'a'), second = "second body, on its own";
    for (const std::string& body : {first, second}) {
        OutputMessage message;
        message.setBuffer(rawDeflate(body));
        // The top bit of the sequence number marks the body as compressed. The frame is built here
        // and sent raw so that the test can set that bit itself.
        uint32_t sequence = 0x80000000u;
        Protocol::frameMessage(message, client->options(), {5, 6, 7, 8}, sequence);
        sendRaw(message.getBuffer());
    }
    ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
}

TEST_F(ProtocolPair, ABadFrameIsALinkErrorWithItsLogLine)
{
    struct Case
    {
        const char* name;
        framing::Options options;
        std::string frame;
        const char* logLine;
        framing::FrameError error;
    };
    // Checksum: the bytes 1 2 3 4 are not the Adler-32 of a lone 9, which is 0x000A000A, and the
    // logged 7 counts the length field too. XTEA size: 3 is no multiple of 8. Inflate: the low
    // bits of 0xFF name a reserved deflate block type. Too short: 2 bytes cannot hold the 4-byte
    // sequence number.
    const std::vector<Case> cases = {
        {"checksum", {true, false, false}, bytes({5, 0, 1, 2, 3, 4, 9}), "got a network message with invalid checksum, size: 7",
         framing::FrameError::InvalidChecksum},
        {"xtea size", {false, false, true}, bytes({3, 0, 1, 2, 3}), "invalid encrypted network message",
         framing::FrameError::InvalidEncryptedSize},
        {"xtea inner length", {false, false, true}, bytes({8, 0}) + std::string(8, '\xEE'), "failed to decrypt message",
         framing::FrameError::InvalidDecryptedSize},
        {"inflate", {false, true, false}, bytes({7, 0}) + le32(0x80000000u) + bytes({0xFF, 0xFF, 0xFF}),
         "failed to decompress message - ", framing::FrameError::DecompressFailed},
        {"too short", {false, true, false}, bytes({2, 0, 1, 2}), "network message too short", framing::FrameError::TooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.options.checksum)
            serverSide->enableChecksum();
        if (c.options.sequenced)
            serverSide->enabledSequencedPackets();
        if (c.options.xtea)
            serverSide->enableXteaEncryption();
        bool delivered = false;
        serverSide->received = [&](InputMessage&) { delivered = true; };
        serverSide->recv();
        LogCapture log;
        sendRaw(c.frame);
        ASSERT_TRUE(pollNetworkUntil([&] { return !serverSide->errors.empty(); }));
        EXPECT_EQ(serverSide->errors.front(), framing::make_error_code(c.error));
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_FALSE(delivered);
        EXPECT_FALSE(serverSide->isConnected());
    }
}

TEST_F(ProtocolPair, ALengthTheBufferCannotHoldEndsTheLinkBeforeItsBytesAreRead)
{
    serverSide->enableChecksum();
    serverSide->enableXteaEncryption();
    serverSide->recv();
    // Just the length is sent. If the receiver waited for the 65535 bytes it promises, no error
    // would come and the poll would run out.
    sendRaw(bytes({0xFF, 0xFF}));
    ASSERT_TRUE(pollNetworkUntil([&] { return !serverSide->errors.empty(); }));
    EXPECT_EQ(serverSide->errors.front(), framing::make_error_code(framing::FrameError::TooLarge));
}

// Both ends switch their options at the same points: none, then the
// checksum, then XTEA with sequence numbers. The client pipelines one phase
// of random messages (some empty, some of the largest size); the server
// echoes each one, compressing some in the last phase.
TEST_F(ProtocolPair, ThousandRandomMessagesPerOptionSetRoundTripByteExact)
{
    std::mt19937 random(1234);
    const framing::XteaKey key{0xDEADBEEF, 1, 0x12345678, 0xFFFFFFFF};
    client->setXteaKey(key[0], key[1], key[2], key[3]);
    serverSide->setXteaKey(key[0], key[1], key[2], key[3]);

    constexpr int perPhase = 1000;
    int phase = 0, echoed = 0, compressedEchoes = 0;
    std::vector<std::string> expected, received;

    // Options add up: phase 2 keeps the checksum on, but the sequence number takes its place in
    // the frame. A next phase of 3, after the last round, changes nothing.
    const auto switchOptions = [](Protocol& p, int nextPhase) {
        if (nextPhase == 1)
            p.enableChecksum();
        if (nextPhase == 2) {
            p.enableXteaEncryption();
            p.enabledSequencedPackets();
        }
    };

    serverSide->received = [&](InputMessage& message) {
        const std::string body = bodyOf(message);
        const std::string packed = phase == 2 && echoed % 3 == 0 && !body.empty() ? rawDeflate(body) : std::string();
        // Deflate can make random bodies larger, so a result over 65000 bytes is not used and the
        // body goes back plain.
        if (!packed.empty() && packed.size() <= 65000) {
            OutputMessage frame;
            frame.setBuffer(packed);
            // The number is built from the echo count and leaves the server's own counter alone,
            // so the client sees numbers out of step with those from send and must accept them.
            uint32_t sequence = 0x80000000u | uint32_t(echoed);
            Protocol::frameMessage(frame, serverSide->options(), key, sequence);
            const std::string bytes = frame.getBuffer();
            serverSide->getConnection()->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++compressedEchoes;
        } else {
            auto reply = std::make_shared<OutputMessage>();
            reply->setBuffer(body);
            serverSide->send(reply);
        }
        // The last reply of the phase is already framed with the old options, and the next recv
        // has not been called, so the switch falls cleanly between two frames. Phase still has its
        // old value, because the client loop waits for this reply.
        if (++echoed == perPhase)
            switchOptions(*serverSide, phase + 1), echoed = 0;
        serverSide->recv();
    };
    client->received = [&](InputMessage& message) {
        received.push_back(bodyOf(message));
        client->recv();
    };
    serverSide->recv();
    client->recv();

    for (; phase < 3; ++phase) {
        SCOPED_TRACE(phase);
        expected.clear();
        received.clear();
        // In phase 2 the inner length makes 2 + 65526 = 65528, a multiple of 8; one more byte
        // would pad to 65536, past the 16-bit length.
        const size_t largest = phase == 2 ? 65526 : 65528;
        for (int i = 0; i < perPhase; ++i) {
            // About a quarter of the sizes span the whole range and the rest stay under 300. The
            // first two are fixed so that an empty and a largest body occur in each phase.
            size_t size = random() % 4 == 0 ? random() % (largest + 1) : random() % 300;
            if (i == 0)
                size = 0;
            if (i == 1)
                size = largest;
            std::string body(size, '\0');
            // Half of the bodies compress well.
            for (size_t b = 0; b < size; ++b)
                body[b] = static_cast<char>(i % 2 ? random() : (b / 64) % 7);
            auto message = std::make_shared<OutputMessage>();
            message->setBuffer(body);
            client->send(message);
            expected.push_back(std::move(body));
        }
        // Waiting for the whole phase leaves no echo in flight when the client switches below. An
        // error ends the wait early instead of after a minute.
        ASSERT_TRUE(pollNetworkUntil([&] { return received.size() == expected.size() || !client->errors.empty(); },
                                     std::chrono::milliseconds(60000)));
        ASSERT_TRUE(client->errors.empty()) << client->errors.front().message();
        for (int i = 0; i < perPhase; ++i)
            ASSERT_EQ(received[i], expected[i]) << "message " << i;
        switchOptions(*client, phase + 1);
    }
    // At most 334 of 1000 echoes qualify, less the empty ones; a count above 100 shows that the
    // compressed path really ran.
    EXPECT_GT(compressedEchoes, 100);
    EXPECT_TRUE(serverSide->errors.empty());
}

TEST(ProtocolLink, RelayedHostsConnectAtOnceAndDirectOnesThroughAConnection)
{
    auto relayed = std::make_shared<CallbackProtocol>();
    bool connectedInside = false;
    relayed->connected = [&] { connectedInside = true; };
    relayed->connect("proxy", 7171);
    EXPECT_TRUE(connectedInside);
    EXPECT_TRUE(relayed->isConnected());
    EXPECT_FALSE(relayed->isConnecting());
    EXPECT_FALSE(relayed->getConnection());
    relayed->recv();
    relayed->disconnect();
    relayed->disconnect();
    EXPECT_FALSE(relayed->isConnected());

    auto wildcard = std::make_shared<CallbackProtocol>();
    wildcard->connect("0.0.0.0", 7171);
    EXPECT_TRUE(wildcard->isConnected());
    wildcard->disconnect();

    ASSERT_FALSE(g_proxy.hasProxies());
    auto direct = std::make_shared<CallbackProtocol>();
    direct->connect("127.0.0.1", 1);
    EXPECT_TRUE(direct->isConnecting());
    EXPECT_TRUE(direct->getConnection());
    ASSERT_TRUE(pollNetworkUntil([&] { return !direct->errors.empty(); }));
    // Port 1 is expected to have no listener, so the failure arrives during polling as a refusal,
    // and the protocol then lets its connection go.
    EXPECT_EQ(direct->errors.front(), std::error_code(asio::error::connection_refused));
    EXPECT_FALSE(direct->getConnection());
}

TEST(ProtocolLink, XteaKeysAreSetReadAndDrawnAtRandom)
{
    auto protocol = std::make_shared<CallbackProtocol>();
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{0, 0, 0, 0}));
    protocol->setXteaKey(1, 2, 3, 4);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{1, 2, 3, 4}));
    protocol->generateXteaKey();
    const auto first = protocol->getXteaKey();
    protocol->generateXteaKey();
    EXPECT_NE(protocol->getXteaKey(), first);
}
