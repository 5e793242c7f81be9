/*
 * Runs the WebSocket client session over loopback connections, against a Node.js server for normal
 * traffic and against scripted raw TCP servers for wrong, late or missing answers. WsDriver owns
 * the I/O context and the session and collects what the session reports; the session moves on only
 * while the test runs that context, which waitFor does in small steps. The raw scripts work
 * through a connection alongside the test and store what they read in its local strings. A test
 * therefore calls waitHandled before it looks at those strings.
 */
#include <gtest/gtest.h>

#include "WebsocketTestPeers.h"
#include "net/WebsocketSession.h"
#include "support/RawTcpServer.h"
#include "support/Eventually.h"

#include <filesystem>

using namespace testsupport;

namespace {

// One session driven on an I/O context of the test's thread; its reports
// are kept in order.
class WsDriver
{
public:
    WsDriver(const std::string& url, int timeout = 5, bool timeoutOnWrite = false)
    {
        auto result = std::make_shared<HttpResult>();
        result->url = url;
        // The callback reaches reports through this, so it must not run once the driver is gone.
        session = std::make_shared<WebsocketSession>(io, url, "Mozilla/5.0", timeoutOnWrite, timeout, result,
                                                     [this](WebsocketCallbackType type, std::string text) {
                                                         reports.emplace_back(type, std::move(text));
                                                     });
        session->start();
    }
    ~WsDriver()
    {
        // After the abort the context runs for up to 20 ms more, so that handlers still pending
        // can finish while reports exists.
        session->abort();
        io.run_for(std::chrono::milliseconds(20));
    }

    // Runs until a report of that type (and text, when given) arrived.
    bool waitFor(WebsocketCallbackType type, const std::string& text = {}, std::chrono::milliseconds timeout = std::chrono::seconds(8))
    {
        const auto found = [&] { return find(type, text); };
        // Reports that already arrived count too, so the context is not run at all when one of
        // them matches. Otherwise it runs in slices of 5 ms until a match or the time limit.
        return found() || testsupport::eventually(found, timeout, [&] { io.run_for(std::chrono::milliseconds(5)); }, {});
    }
    bool find(WebsocketCallbackType type, const std::string& text) const
    {
        // An empty text matches a report of that type whatever it says, so a wait for an empty
        // message cannot be expressed.
        for (const auto& [t, s] : reports)
            if (t == type && (text.empty() || s == text))
                return true;
        return false;
    }
    std::string describe() const
    {
        std::string text;
        // Each text is cut to 80 characters, since the tests exchange messages of up to a million
        // bytes.
        for (const auto& [t, s] : reports)
            text += std::to_string(t) + ":" + s.substr(0, 80) + "\n";
        return text;
    }
    int count(WebsocketCallbackType type) const
    {
        int n = 0;
        for (const auto& report : reports)
            n += report.first == type;
        return n;
    }

    // Declared before session and so destroyed after it, because the session is built on this
    // context.
    asio::io_context io;
    std::shared_ptr<WebsocketSession> session;
    std::vector<std::pair<WebsocketCallbackType, std::string>> reports;
};

// Answers the upgrade request of a client as a server should.
void acceptUpgrade(RawConnection& connection)
{
    // The 19 is the length of "Sec-WebSocket-Key: ", and the key after it is 24 characters, the
    // Base64 form of 16 bytes. The accept value has to be worked out from this key, as the client
    // draws its own.
    const std::string request = connection.readUntil("\r\n\r\n");
    const size_t at = request.find("Sec-WebSocket-Key: ") + 19;
    connection.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " + WebsocketSession::acceptValue(request.substr(at, 24)) + "\r\n\r\n");
}

// The status code of a close frame the client sent (masked), or -1.
int closeCodeOf(const std::string& frame)
{
    // A client frame has two header bytes, four mask bytes and then the payload, so the code lies
    // at 6 and 7 and is unmasked with bytes 2 and 3. Eight bytes are the least that can hold it; a
    // shorter read gives -1. Unmasked bytes 03 EA give 1002.
    if (frame.size() < 8 || static_cast<uint8_t>(frame[0]) != 0x88)
        return -1;
    return ((static_cast<uint8_t>(frame[6]) ^ static_cast<uint8_t>(frame[2])) << 8)
           | (static_cast<uint8_t>(frame[7]) ^ static_cast<uint8_t>(frame[3]));
}

class WebsocketPeer : public ::testing::Test
{
protected:
    // The server runs in this directory and gets its certificate files there. As a fixture member
    // it outlives the servers, which are local to the test bodies.
    TempDir m_dir;
};

} // namespace

TEST_F(WebsocketPeer, ExchangesMessagesOfEveryLengthWithAnIndependentServer)
{
    NodeWebsocketServer server(m_dir);
    // The port stays 0 when the server did not announce itself within ten seconds; its output then
    // tells why.
    ASSERT_GT(server.port(), 0) << server.output();
    WsDriver ws(server.url());
    ASSERT_TRUE(ws.waitFor(WEBSOCKET_OPEN, "code::websocket_open")) << ws.describe();
    // The server refuses unmasked frames, so every echo proves the masking
    // and each length form.
    for (size_t size : {size_t(5), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(300000)}) {
        // The letter changes with the size: 5 bytes are all 'f', 126 bytes all 'w'. A reply mixed
        // up with another one cannot match.
        const std::string text(size, static_cast<char>('a' + size % 26));
        ws.session->send(text);
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, text)) << size << "\n" << ws.describe();
    }
    // From here on the texts are commands to the server script: the reply differs from what was
    // sent, so an echo would not pass.
    ws.session->send("frag");
    EXPECT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, "fragmented")) << ws.describe();
    ws.session->send("big:1000000");
    EXPECT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, std::string(1000000, 'b')));
    // The server's ping is answered with a pong carrying its payload.
    ws.session->send("ping-me");
    EXPECT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, "pong:are you there")) << ws.describe();
    // Errors are counted over the whole exchange, so one that came beside correct replies still
    // fails the test.
    EXPECT_EQ(ws.count(WEBSOCKET_ERROR), 0) << ws.describe();
}

TEST_F(WebsocketPeer, ClosesWithTheHandshakeFromEitherSide)
{
    NodeWebsocketServer server(m_dir);
    ASSERT_GT(server.port(), 0) << server.output();
    {
        // This driver lives in its own block, so its session is aborted before the second one
        // connects to the same server.
        WsDriver ws(server.url());
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_OPEN));
        ws.session->send("close-me");
        // The report joins the code and the peer's reason with a space. Where there is no reason,
        // as in the close below, the text ends after the code.
        EXPECT_TRUE(ws.waitFor(WEBSOCKET_CLOSE, "close_code::4000 bye")) << ws.describe();
    }
    WsDriver ws(server.url());
    ASSERT_TRUE(ws.waitFor(WEBSOCKET_OPEN));
    ws.session->close();
    EXPECT_TRUE(ws.waitFor(WEBSOCKET_CLOSE, "close_code::1000")) << ws.describe();
    EXPECT_EQ(ws.count(WEBSOCKET_ERROR), 0) << ws.describe();
    EXPECT_TRUE(ws.waitFor(WEBSOCKET_CLOSE));
    // The server saw a clean close with our code.
    testsupport::eventually([&] { return server.output().find("closed 1000") != std::string::npos; },
                            std::chrono::seconds(5), {}, std::chrono::milliseconds(10));
    // The wait above gives the other process time to print, and its result is not used. The check
    // is repeated here so that a failure shows the server's output.
    EXPECT_NE(server.output().find("closed 1000"), std::string::npos) << server.output();
}

TEST_F(WebsocketPeer, SpeaksTlsForWssWithTheServerVerified)
{
    // The authority and the bundle are set up before a session starts and last until the end of
    // the test, so they are in place for both handshakes.
    TestCertificateAuthority ca;
    TrustedBundleDir trust(ca, m_dir.path());
    {
        TestCertificate certificate = ca.issue({"127.0.0.1"});
        NodeWebsocketServer secure(m_dir, &certificate);
        ASSERT_GT(secure.port(), 0) << secure.output();
        WsDriver ws(secure.url(true));
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_OPEN)) << ws.describe();
        ws.session->send("over tls");
        EXPECT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, "over tls")) << ws.describe();

        // A server of another authority is refused before anything is sent.
        TestCertificateAuthority stranger("stranger");
        TestCertificate foreign = stranger.issue({"127.0.0.1"});
        // The certificate files have fixed names, so a second server in m_dir would overwrite
        // those of the first.
        TempDir otherDir;
        NodeWebsocketServer untrusted(otherDir, &foreign);
        WsDriver refused(untrusted.url(true));
        ASSERT_TRUE(refused.waitFor(WEBSOCKET_ERROR)) << refused.describe();
        // The error has to be the very first report. Only the beginning is compared, as the rest
        // is the reason for the failed handshake.
        EXPECT_EQ(refused.reports.front().second.rfind("close_code::error WebsocketSession unable to handshake ", 0), 0u)
            << refused.describe();
        EXPECT_EQ(refused.count(WEBSOCKET_OPEN), 0);
    }
}

TEST(WebsocketSession, OpensOnlyAfterAValidSwitchingProtocolsAnswer)
{
    struct Case
    {
        const char* name;
        // Builds the complete answer from the key in the client's request, so a case can be right
        // in every point but one.
        std::function<std::string(const std::string& key)> answer;
        const char* error;
    };
    // The last case sends the correct accept value but leaves out the Upgrade and Connection
    // headers, so the refusal can only come from those.
    const std::vector<Case> cases = {
        {"error status", [](const std::string&) { return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"); },
         "status 403 instead of 101"},
        {"wrong accept value",
         [](const std::string&) {
             return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n");
         },
         "wrong Sec-WebSocket-Accept"},
        {"no upgrade",
         [](const std::string& key) {
             return "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + WebsocketSession::acceptValue(key)
                    + "\r\n\r\n";
         },
         "does not upgrade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server, since the script writes to it by reference.
        std::string request;
        RawTcpServer server([&](RawConnection& connection) {
            request = connection.readUntil("\r\n\r\n");
            const size_t at = request.find("Sec-WebSocket-Key: ") + 19;
            connection.write(c.answer(request.substr(at, 24)));
            // Keeps the connection open for up to two seconds, so the session has to fail on the
            // answer and not on a lost connection.
            connection.readToEnd(std::chrono::seconds(2));
        });
        const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/chat?x=1";
        WsDriver ws(url);
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_ERROR)) << ws.describe();
        EXPECT_EQ(ws.count(WEBSOCKET_OPEN), 0);
        EXPECT_EQ(ws.reports.front().second.rfind("close_code::error WebsocketSession error receiving header " + url + ": ", 0), 0u);
        EXPECT_NE(ws.reports.front().second.find(c.error), std::string::npos) << ws.describe();
        // The script must be done with request before this thread reads it.
        server.waitHandled(1);
        // The request line keeps the path with its query, and Host names the port because it is
        // not the default one. The comparison stops before the key, which differs from run to run.
        EXPECT_EQ(request.rfind("GET /chat?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
                                    + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                                0),
                  0u)
            << request;
        // The version is the last header, as the blank line follows it directly.
        EXPECT_NE(request.find("\r\nSec-WebSocket-Version: 13\r\n\r\n"), std::string::npos);
        // The driver hands the session a user agent, yet the upgrade request must not carry it.
        EXPECT_EQ(request.find("User-Agent"), std::string::npos);
    }
}

// Frames that came with the answer are read, the client's frames carry the
// mask bit, and a protocol error ends the session with a 1002 close.
TEST(WebsocketSession, ReadsFramesThatCameWithTheAnswerAndFailsOnProtocolErrors)
{
    std::string clientFrame;
    std::string closeFrame;
    RawTcpServer server([&](RawConnection& connection) {
        const std::string request = connection.readUntil("\r\n\r\n");
        const size_t at = request.find("Sec-WebSocket-Key: ") + 19;
        // The frame goes out in the same write as the headers, so it can reach the client in one
        // read with them. Bytes behind the blank line must go on to the frame reader and not be
        // lost.
        connection.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " + WebsocketSession::acceptValue(request.substr(at, 24))
                         + "\r\n\r\n\x81\x05hello");
        // Two header bytes, four mask bytes and the three of "abc". The script sends the bad frame
        // only after this read, so the order of events is fixed.
        clientFrame = connection.readExactly(2 + 4 + 3);
        connection.write(std::string("\x81\x81\x01\x02\x03\x04x", 7)); // masked: not allowed from a server
        closeFrame = connection.readExactly(2 + 4 + 2);
    });
    WsDriver ws("ws://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(ws.waitFor(WEBSOCKET_MESSAGE, "hello")) << ws.describe();
    ws.session->send("abc");
    ASSERT_TRUE(ws.waitFor(WEBSOCKET_ERROR)) << ws.describe();
    EXPECT_NE(ws.reports.back().second.find("masked frame from the server"), std::string::npos) << ws.describe();
    // The server object cannot run ws.io, so the close frame must have left the session by the
    // time the wait for the error returned.
    ASSERT_TRUE(server.waitHandled(1));
    ASSERT_EQ(clientFrame.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(clientFrame[0]), 0x81);
    // 0x83 is the mask bit 0x80 plus the length 3.
    EXPECT_EQ(static_cast<uint8_t>(clientFrame[1]), 0x83);
    ASSERT_EQ(closeFrame.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(closeFrame[0]), 0x88);
    EXPECT_EQ(static_cast<uint8_t>(closeFrame[1]), 0x82);
    // The payload starts at byte 6 and its key at byte 2; unmasked it reads 03 EA, which is 1002.
    EXPECT_EQ((static_cast<uint8_t>(closeFrame[6]) ^ static_cast<uint8_t>(closeFrame[2])), 0x03);
    EXPECT_EQ((static_cast<uint8_t>(closeFrame[7]) ^ static_cast<uint8_t>(closeFrame[3])), 0xEA);
    EXPECT_EQ(ws.count(WEBSOCKET_ERROR), 1);
}

TEST(WebsocketSession, ABadCloseOrTextThatIsNotUtf8EndsWithItsOwnCode)
{
    struct Case
    {
        const char* name;
        std::string frame;
        // The code the client must send back, which differs from the one in the received frame.
        int code;
        const char* error;
    };
    // The frames are unmasked server frames written out: 88 02 is a close with two payload bytes,
    // and 03 ED, 03 E7 and 13 88 are the codes 1005, 999 and 5000. The lengths are given so that
    // no byte depends on a terminating zero.
    const std::vector<Case> cases = {
        {"close code 1005 is never sent", std::string("\x88\x02\x03\xED", 4), 1002, "close frame with code 1005"},
        {"close code 999", std::string("\x88\x02\x03\xE7", 4), 1002, "close frame with code 999"},
        {"close code 5000", std::string("\x88\x02\x13\x88", 4), 1002, "close frame with code 5000"},
        {"close reason not UTF-8", std::string("\x88\x03\x03\xE8\xFF", 5), 1007, "close reason is not UTF-8"},
        {"text not UTF-8", std::string("\x81\x02\xC0\xAF", 4), 1007, "text message is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string closeFrame;
        RawTcpServer server([&](RawConnection& connection) {
            acceptUpgrade(connection);
            connection.write(c.frame);
            // Eight bytes are a masked close frame with a code and no reason.
            closeFrame = connection.readExactly(2 + 4 + 2);
            connection.readToEnd(std::chrono::seconds(2));
        });
        const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
        WsDriver ws(url);
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_ERROR)) << ws.describe();
        EXPECT_EQ(ws.reports.back().second, std::string("close_code::error WebsocketSession unable to on_read ") + url + ": " + c.error);
        // A close frame that breaks the rules is reported as an error only, not as a close as
        // well.
        EXPECT_EQ(ws.count(WEBSOCKET_CLOSE), 0);
        EXPECT_EQ(ws.count(WEBSOCKET_MESSAGE), 0);
        ASSERT_TRUE(server.waitHandled(1));
        EXPECT_EQ(closeCodeOf(closeFrame), c.code);
    }
}

TEST(WebsocketSession, AMessageThatStopsArrivingEndsWithTheTimeOut)
{
    // A 200-byte text frame of which 10 bytes came; the rest never does, or
    // drips a byte every 200 ms; or a first fragment without the rest.
    const std::string head("\x81\x7E\x00\xC8", 4);
    struct Case
    {
        const char* name;
        // What the peer sends once the upgrade is done. None of these ever completes a message.
        std::function<void(RawConnection&)> send;
    };
    // In the last case the frame itself is complete and only its final bit is missing, so the time
    // limit has to cover the whole message and not just a partly read frame.
    const std::vector<Case> cases = {
        {"silent inside a frame", [&](RawConnection& c) { c.write(head + std::string(10, 'a')); }},
        {"dripping inside a frame",
         [&](RawConnection& c) {
             c.write(head);
             // 25 bytes over five seconds stay far below the 200 announced. The loop ends early
             // when a write fails because the client has gone.
             for (int i = 0; i < 25 && c.write("d"); ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
         }},
        {"a fragment without the rest", [](RawConnection& c) { c.write(std::string("\x01\x03one", 5)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawTcpServer server([&](RawConnection& connection) {
            acceptUpgrade(connection);
            c.send(connection);
            // Holds the connection open, so that the session's own limit and not a disconnect ends
            // the wait.
            connection.readToEnd(std::chrono::seconds(5));
        });
        const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
        WsDriver ws(url, 1);
        // Three seconds are more than the session's limit of one but less than the five of
        // dripping. A limit that started again with each byte would miss this deadline.
        ASSERT_TRUE(ws.waitFor(WEBSOCKET_ERROR, {}, std::chrono::seconds(3))) << ws.describe();
        EXPECT_EQ(ws.reports.back().second, "close_code::ontimeout a message from " + url + " stopped arriving");
        EXPECT_EQ(ws.count(WEBSOCKET_MESSAGE), 0);
    }
}

TEST(WebsocketSession, MessagesSplitOverReadsThatKeepCompletingDoNotTimeOut)
{
    // Each write ends one message and begins the next; the pieces come 400 ms
    // apart, longer in all than the 1 s limit.
    RawTcpServer server([](RawConnection& connection) {
        acceptUpgrade(connection);
        // Announces four bytes and sends two, so the first message "one!" is complete only with
        // the next write.
        connection.write(std::string("\x81\x04on", 4));
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // From the first write to the last some message is unfinished, for 4 x 400 = 1600 ms
            // in all. The session stays open only if the limit starts again with each message that
            // completes.
            connection.write(std::string("e!\x81\x04on", 6));
        }
        connection.write("e!");
        connection.readToEnd(std::chrono::seconds(3));
    });
    WsDriver ws("ws://127.0.0.1:" + std::to_string(server.port()) + "/", 1);
    // Stops at an error as well, so a failing run does not use up the six seconds.
    testsupport::eventually([&] { return ws.count(WEBSOCKET_MESSAGE) >= 5 || ws.count(WEBSOCKET_ERROR) != 0; },
                            std::chrono::seconds(6), [&] { ws.io.run_for(std::chrono::milliseconds(5)); }, {});
    // One message begun before the loop and four begun inside it.
    EXPECT_EQ(ws.count(WEBSOCKET_MESSAGE), 5) << ws.describe();
    EXPECT_EQ(ws.count(WEBSOCKET_ERROR), 0) << ws.describe();
}

TEST(WebsocketSession, TimesOutWhenTheUpgradeIsNotAnswered)
{
    // Reads the request and never answers. The connection stays open for up to three seconds, so
    // the session's limit of one second comes first.
    RawTcpServer silent([](RawConnection& c) { c.readToEnd(std::chrono::seconds(3)); });
    const std::string url = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/";
    WsDriver ws(url, 1);
    ASSERT_TRUE(ws.waitFor(WEBSOCKET_ERROR)) << ws.describe();
    EXPECT_EQ(ws.reports.front().second, "close_code::ontimeout no answer from " + url + " in time");
    EXPECT_EQ(ws.count(WEBSOCKET_OPEN), 0);
}
