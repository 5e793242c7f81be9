/*
 * Runs scripts against the bound servers, protocols, messages and proxy settings, with real
 * sockets on loopback addresses. Network events are handled only while a test polls, so a script
 * first starts an operation and sets its handlers, and the test then polls until a handler has
 * filled a Lua global. Values travel back as the text of such globals, where one never set reads
 * as empty. g_crypt and g_proxy are process-wide, so keys and limits set by one test stay until
 * they are replaced.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bindings/framework/FrameworkBindings.h"
#include "support/LuaTestSupport.h"
#include "net/ProxyManager.h"
#include "net/Server.h"
#include "core/Crypt.h"
#include "support/NetFixtures.h"
#include "support/RsaTestKey.h"

namespace {

class NetworkBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerProxyBindings();
        registerServerBindings();
        registerConnectionBindings();
        registerProtocolBindings();
        registerInputMessageBindings();
        registerOutputMessageBindings();
    }
    void TearDown() override
    {
        // Tests keep their endpoints in the globals server and client; the checks for nil cover
        // tests that made neither. The single poll afterwards lets handlers ended by the closing
        // run while the Lua state still exists.
        run("if server then server:close() end if client then client:disconnect() end");
        testsupport::pollNetworkOnce();
        LuaTest::TearDown();
    }

    // A loopback port that was free a moment ago.
    uint16_t freePort()
    {
        // Port 0 lets the system choose a free port. It has to be read before close(), and the
        // probe must be closed so that the script's server can bind it.
        auto probe = Server::create(0);
        const uint16_t port = probe->localPort();
        probe->close();
        return port;
    }
};

// Whether a TCP connection to the address and port is accepted by the system
// (a listening socket takes it into its backlog; nothing is listening there
// refuses it at once).
bool connects(const char* address, uint16_t port)
{
    // A plain system socket keeps this check independent of the connection classes under test.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    // The result is held in a variable so that the descriptor is closed after a refusal as well as
    // after a success.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// Without an address the script's server listens on the loopback address
// only; a script may name another one.
TEST_F(NetworkBindings, AScriptServerListensOnLoopbackUnlessTheScriptNamesAnAddress)
{
    ASSERT_TRUE(run(R"(
        plain = Server.create(0)
        empty = Server.create(0, '')
        named = Server.create(0, '127.0.0.2')
        assert(plain and empty and named)
        assert(Server.create(0, 'no such address') == nil)
    )")) << lastError;
    // Reads a script's server through the Lua stack: getGlobal pushes the value, the cast looks at
    // the top and pop() restores the balance. A global that is no server gives 0.
    const auto port = [&](const char* name) {
        g_luaInterface.getGlobal(name);
        ServerPtr server;
        luavalue_cast(-1, server);
        g_luaInterface.pop();
        return server ? server->localPort() : uint16_t(0);
    };
    for (const char* name : {"plain", "empty"}) {
        SCOPED_TRACE(name);
        // Port 0 has to be ruled out first, since nothing can be reached there and the refusal
        // expected below would then prove nothing.
        ASSERT_NE(port(name), 0);
        EXPECT_TRUE(connects("127.0.0.1", port(name)));
        EXPECT_FALSE(connects("127.0.0.2", port(name)));
    }
    ASSERT_NE(port("named"), 0);
    EXPECT_TRUE(connects("127.0.0.2", port("named")));
    // A named address replaces the default instead of adding to it.
    EXPECT_FALSE(connects("127.0.0.1", port("named")));
    ASSERT_TRUE(run("plain:close() empty:close() named:close()")) << lastError;
}

// Sends one message from a client protocol to a server protocol over a real connection, then
// closes the server's side and follows the error to the client.
TEST_F(NetworkBindings, AScriptServerAndProtocolExchangeAChecksummedMessage)
{
    // The number goes in as the global PORT, because the script needs it twice: for its server and
    // for the client's connect.
    g_luaInterface.push(int(freePort()));
    g_luaInterface.setGlobal("PORT");
    // acceptNext() arms the accept before the client connects, and onAccept wraps the connection
    // in a second protocol. Both ends enable the checksum; they have to agree on it for the
    // message to be read. The onRecv handler is set before recv() starts reading. The message
    // holds two bytes for 4660, two for the length and two for "ab", so nothing is left after both
    // reads.
    ASSERT_TRUE(run(R"(
        server = Server.create(PORT)
        assert(server:isOpen())
        function server.onAccept(self, connection, message, code)
            accepted = { ip = connection:getIp(), code = code, message = message }
            serverProtocol = Protocol.create()
            serverProtocol:setConnection(connection)
            serverProtocol:enableChecksum()
            function serverProtocol.onRecv(protocol, msg)
                number = msg:getU16()
                text = msg:getString()
                left = msg:getUnreadSize()
            end
            serverProtocol:recv()
        end
        server:acceptNext()

        client = Protocol.create()
        client:enableChecksum()
        function client.onConnect(self)
            connectedDuringCallback = self:isConnected()
            local out = OutputMessage.create()
            out:addU16(4660)
            out:addString("ab")
            self:send(out)
            sentSize = out:getMessageSize()
        end
        client:connect("127.0.0.1", PORT)
        connecting = client:isConnecting()
    )")) << lastError;
    // No poll has run since connect(), so the attempt is still pending at this point.
    EXPECT_EQ(global("connecting"), "true");
    // The handler sets number before text and left after it, but all within one callback, so
    // waiting for text is enough for all three.
    ASSERT_TRUE(testsupport::pollNetworkUntil([&] { return global("text") != ""; })) << lastError;
    EXPECT_EQ(global("number"), "4660");
    EXPECT_EQ(global("text"), "ab");
    EXPECT_EQ(global("left"), "0");
    EXPECT_EQ(global("connectedDuringCallback"), "true");
    EXPECT_EQ(global("sentSize"), "0"); // reset after sending
    ASSERT_TRUE(run("acceptedIp = accepted.ip acceptedCode = accepted.code")) << lastError;
    // The address bytes 127, 0, 0, 1 read as a little-endian number: 127 + 1 * 16777216 =
    // 16777343.
    EXPECT_EQ(global("acceptedIp"), "16777343");
    EXPECT_EQ(global("acceptedCode"), "0");

    // The peer going away reaches onError with its text and code.
    ASSERT_TRUE(run(R"(
        function client.onError(self, message, code) errorText = message errorCode = code end
        client:recv()
        serverProtocol:disconnect()
    )")) << lastError;
    // The client had no read pending until recv(); that read is what ends when the peer
    // disconnects. Its handler was set before, so the error cannot slip past.
    ASSERT_TRUE(testsupport::pollNetworkUntil([&] { return global("errorText") != ""; }));
    EXPECT_EQ(global("errorText"), "End of file");
    EXPECT_EQ(global("errorCode"), "2");
    // Nothing has set this global yet, so the "false" below must come from the script that
    // follows.
    EXPECT_EQ(global("connectedAfter"), "");
    ASSERT_TRUE(run("connectedAfter = client:isConnected()"));
    EXPECT_EQ(global("connectedAfter"), "false");
}

TEST_F(NetworkBindings, RsaBlocksRoundTripWithAKeyMadeByOpenSsl)
{
    // A 1024-bit key gives blocks of 128 bytes, the size used for the padding and for decryptRsa()
    // in the script.
    const auto key = testsupport::RsaTestKey::generate(1024);
    ASSERT_TRUE(key.key);
    // encryptRsa() works with the public half and decryptRsa() with the private one, so both have
    // to be set before the script runs.
    g_crypt.rsaSetPublicKey(key.n, key.e);
    g_crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    // One zero byte, a two-byte length and "hello" make 8 bytes, and 120 bytes of padding fill the
    // block to 128. The leading zero keeps the block, read as a number, below the modulus.
    // peekU8() does not move the read position, so decryption still starts at the first byte, and
    // it consumes the zero: getString() follows directly. A message of one byte is too short for a
    // block and raises an error.
    ASSERT_TRUE(run(R"(
        local out = OutputMessage.create()
        out:addU8(0)
        out:addString("hello")
        out:addPaddingBytes(128 - 8, 0)
        out:encryptRsa()
        local input = InputMessage.create()
        input:setBuffer(out:getBuffer())
        sealedDiffers = input:peekU8() ~= 0 or input:getBuffer():sub(2, 8) ~= "\5\0hello"
        rsaOk = input:decryptRsa(128)
        rsaText = input:getString()
        local short = OutputMessage.create()
        short:addU8(1)
        ok, shortError = pcall(short.encryptRsa, short)
    )")) << lastError;
    EXPECT_EQ(global("rsaOk"), "true");
    EXPECT_EQ(global("rsaText"), "hello");
    EXPECT_EQ(global("sealedDiffers"), "true");
    EXPECT_TRUE(luatest::contains(global("shortError"), "insufficient bytes in buffer to encrypt")) << global("shortError");
}

// Numbers are little-endian: after the first byte of "\1\0\2", the bytes 0 and 2 read as 512. A
// string that claims 5 bytes but has one fails after its length was consumed, so the read size
// stays at 2. Peeking moves nothing, even when it fails.
TEST_F(NetworkBindings, MessageBuffersKeepTheirBytesAndFailWithTheirTexts)
{
    // Writing starts at position 8, so 4660 ends at 10, and 65528 bytes are the most that fit:
    // 65528 + 8 = 65536. The number 4660 is 0x1234 and is stored as 52, 18. addString() stops at
    // the first zero byte, so "a\0b" is stored with length 1. Padding of zero or negative length
    // adds nothing, and a setBuffer() that fails leaves the message empty. A stored size of 65535
    // is cut to the buffer when read back.
    ASSERT_TRUE(run(R"(
        local function fails(f, text)
            local ok, e = pcall(f)
            assert(not ok, "no error")
            assert(e:find(text, 1, true), e)
        end
        local m = InputMessage.create()
        assert(m:eof() and m:getReadSize() == 0 and m:getUnreadSize() == 0)
        fails(function() m:getU8() end, "InputMessage eof reached")
        m:setBuffer("\1\0\2")
        assert(m:getU8() == 1 and m:getU16() == 512 and m:eof() and m:getReadSize() == 3)
        m:setBuffer("\5\0a")
        fails(function() m:getString() end, "InputMessage eof reached")
        assert(m:getReadSize() == 2)
        m:setBuffer(string.rep("x", 65528))
        fails(function() m:setBuffer(string.rep("x", 65529)) end, "InputMessage max buffer size reached")
        m:setBuffer("\1\2\3\4\5\6\7")
        local before = m:getReadSize()
        assert(m:peekU16() == 0x0201 and m:getReadSize() == before)
        fails(function() m:peekU64() end, "InputMessage eof reached")

        local o = OutputMessage.create()
        o:addU16(4660)
        assert(o:getBuffer() == "\52\18" and o:getWritePos() == 10 and o:getMessageSize() == 2)
        o:reset()
        o:addString("a\0b")
        assert(o:getBuffer() == "\1\0a")
        o:setBuffer("z\0z")
        o:addU8(33)
        assert(o:getBuffer() == "z\0z!")
        o:addPaddingBytes(0, 1)
        o:addPaddingBytes(-3, 1)
        assert(o:getMessageSize() == 4)
        fails(function() o:setBuffer(string.rep("y", 65529)) end, "OutputMessage max buffer size reached")
        assert(o:getMessageSize() == 0)
        -- Whatever a script stores, nothing reads past the buffer.
        o:setMessageSize(65535)
        assert(#o:getBuffer() == 65528)
        o:setWritePos(65535)
        fails(function() Protocol.create():send(o) end, "OutputMessage max buffer size reached")
    )")) << lastError;
}

TEST_F(NetworkBindings, ProtocolAndProxyDefaults)
{
    // Protocol.create() accepts extra arguments without an error. Called without an object, a
    // member function fails with a text naming the cause, and sending nil is an error too. A
    // negative port gives nil in place of a server.
    ASSERT_TRUE(run(R"(
        local p = Protocol.create(1, 2, 3)
        local k = p:getXteaKey()
        assert(#k == 4 and k[1] == 0 and k[4] == 0)
        p:setXteaKey(1, 2, 3, 4)
        k = p:getXteaKey()
        assert(k[1] == 1 and k[2] == 2 and k[3] == 3 and k[4] == 4)
        assert(p:getConnection() == nil and not p:isConnected() and not p:isConnecting())
        p:setConnection(nil)
        local ok, e = pcall(Protocol.isConnected)
        assert(not ok and e:find("failed to call a member function because the passed object is nil", 1, true), e)
        ok, e = pcall(p.send, p, nil)
        assert(not ok)

        assert(g_proxy.getPing() == 0)
        g_proxy.setMaxActiveProxies(-5)
        assert(next(g_proxy.getProxies()) == nil)
        busy = Server.create(0)
        assert(Server.create(-1) == nil)
    )")) << lastError;
    // The -5 from the script is raised to the lowest accepted value, 1.
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    // The limit lives in the global g_proxy, so it is set to 2 again for the tests that follow.
    g_proxy.setMaxActiveProxies(2);
}
