/*
 * Drives Http against small local servers and checks what reaches Lua. Each test starts operations
 * from C++, then pumps until a Lua condition over the recorded callbacks holds, copies fields of
 * `seen` into Lua globals and compares those as text. `seen` is shared by all steps of a test: it
 * keeps a running count for each callback, but only the arguments of the last call. A test
 * therefore waits for the next count before it reads arguments again.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "NetLuaTest.h"
#include "WebsocketTestPeers.h"
#include "net/Http.h"
#include "core/Crypt.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"

using namespace testsupport;

namespace {

// The callbacks of g_http record what they got in the Lua table `seen`.
constexpr const char* RecordingCallbacks = R"(
    seen = { events = {} }
    local function record(name)
        return function(...)
            local args = {...}
            table.insert(seen.events, name)
            seen[name] = args
            seen[name .. 'Count'] = (seen[name .. 'Count'] or 0) + 1
        end
    end
    g_http = {}
    for _, name in ipairs({'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload',
                           'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose'}) do
        g_http[name] = record(name)
    end
)";

class HttpClient : public NetLuaTest
{
protected:
    // The order matters: the base must have set up Lua before `run` can load the recorder, and the
    // recorder is in place before `init`, so no event can find a callback missing.
    void SetUp() override
    {
        NetLuaTest::SetUp();
        ASSERT_TRUE(run(RecordingCallbacks)) << lastError;
        m_http.init();
    }
    // Reverse of SetUp: the client is stopped while the Lua state its callbacks use is still
    // there.
    void TearDown() override
    {
        m_http.terminate();
        NetLuaTest::TearDown();
    }

    Http m_http;
    TempDir m_dir;
    TestCertificateAuthority m_ca;
    // Built from `m_ca` and `m_dir`, so it must stay declared after both. Members are constructed
    // in declaration order and destroyed in reverse.
    TrustedBundleDir m_trust{m_ca, m_dir.path()};
};

// A server that reads a request's head, says so, and then answers nothing.
RawTcpServer askedThenSilent(std::atomic<bool>& asked)
{
    // `asked` is held by reference, so the caller's flag must outlive the server. Both callers
    // declare the flag first for that reason.
    return RawTcpServer([&asked](RawConnection& c) {
        c.readUntil("\r\n\r\n", std::chrono::seconds(4));
        asked = true;
        // Keeps the connection open for up to four seconds, so the client sees neither an answer
        // nor a close in that time.
        c.readToEnd(std::chrono::seconds(4));
    });
}

// The length is taken from the body, so the two cannot disagree: "x" is sent with Content-Length:
// 1.
std::string answer(const std::string& body) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

} // namespace

TEST_F(HttpClient, OperationsShareOneIdCounterAndAnEmptyPostTakesNone)
{
    // In place before the refused post, whose log line is counted below.
    luatest::LogCapture log;
    RawTcpServer server([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write(answer("x"));
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(m_http.get(url, 0), 1);
    EXPECT_EQ(m_http.post(url, "", 0, false, false), -1);
    EXPECT_EQ(m_http.post(url, "a=1", 0, false, false), 2);
    EXPECT_EQ(m_http.download(url, "/x.bin", 0), 3);
    // Nothing is expected to listen on port 1. The socket still gets id 4, and its failure arrives
    // later as onWsError instead of as a return value.
    EXPECT_EQ(m_http.ws("ws://127.0.0.1:1/", 0), 4);
    EXPECT_EQ(m_http.get(url, 0), 5);
    EXPECT_EQ(log.matching("Invalid post request for " + url + ", empty data, use get instead").size(), 1u);
    // The counts match the accepted calls: two gets, one post and one download. The post refused
    // with -1 is not among them.
    EXPECT_TRUE(pumpUntil("seen.onGetCount == 2 and seen.onPostCount == 1 and seen.onDownloadCount == 1"));
    EXPECT_TRUE(pumpUntil("seen.onWsErrorCount == 1"));
}

TEST_F(HttpClient, GetReportsProgressAtMostEveryTenthOfASecondThenOnce)
{
    HttpsTestServer server(m_ca.issue({"127.0.0.1"}));
    // Eight pieces 60 ms apart: progress can come at most every 100 ms.
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        // The provider is called with the offset reached so far. 32768 bytes in steps of 4096 make
        // eight calls, so the transfer lasts at least 480 ms.
        response.set_content_provider(8 * 4096, "application/octet-stream",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(60));
                                          // The offset picks the letter: 0 gives 'a', 4096 gives
                                          // 'b', and the last piece at 28672 gives 'h'.
                                          const std::string piece(4096, static_cast<char>('a' + offset / 4096));
                                          sink.write(piece.data(), piece.size());
                                          return true;
                                      });
    });
    ASSERT_TRUE(server.start());
    const std::string url = server.baseUrl() + "/slow";
    // Taken before the request starts, so the measured time covers the whole transfer and the
    // progress bound below cannot come out too small.
    const auto started = std::chrono::steady_clock::now();
    const int id = m_http.get(url, 0);
    ASSERT_TRUE(pumpUntil("seen.onGetCount == 1"));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Gives a late progress report or a second onGet the time to show up, since `lastEvent` and
    // `finals` must still hold after the end.
    pumpFor(std::chrono::milliseconds(150));
    // The fallbacks cover a run without progress reports: the count becomes 0 and the percentage
    // -1, and both then fail the checks below instead of raising a Lua error.
    ASSERT_TRUE(run(R"(
        id, gotUrl, err, bodySize = seen.onGet[1], seen.onGet[2], seen.onGet[3], #seen.onGet[4]
        progress = seen.onGetProgressCount or 0
        lastEvent = seen.events[#seen.events]
        lastPercent = seen.onGetProgress and seen.onGetProgress[3] or -1
        finals = seen.onGetCount
    )"));
    EXPECT_EQ(global("id"), std::to_string(id));
    EXPECT_EQ(global("gotUrl"), url);
    EXPECT_EQ(global("err"), "");
    EXPECT_EQ(global("bodySize"), std::to_string(8 * 4096));
    EXPECT_EQ(global("lastEvent"), "onGet");
    EXPECT_EQ(global("finals"), "1");
    const int progress = std::stoi(global("progress"));
    EXPECT_GE(progress, 1);
    // One report for each full 100 ms, plus one: a transfer of 480 ms allows 480 / 100 + 1 = 5.
    EXPECT_LE(progress, elapsedMs / 100 + 1);
    const int percent = std::stoi(global("lastPercent"));
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

TEST_F(HttpClient, DownloadsAreKeptUnderTheirPathOnlyWhenComplete)
{
    const std::string body(100000, 'p');
    RawTcpServer server([&](RawConnection& c) {
        const std::string request = c.readUntil("\r\n\r\n");
        // Promises 500 bytes but sends the 9 of "only this", which makes the download incomplete.
        if (request.find("GET /short") == 0)
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nonly this");
        else
            c.write(answer(body));
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    m_http.download(base + "/a.png", "/img/a.png", 0);
    ASSERT_TRUE(pumpUntil("seen.onDownloadCount == 1"));
    ASSERT_TRUE(run("err, path, sum = seen.onDownload[3], seen.onDownload[4], seen.onDownload[5]"));
    EXPECT_EQ(global("err"), "");
    EXPECT_EQ(global("path"), "/img/a.png");
    EXPECT_EQ(global("sum"), Crypt::crc32(body));
    // The file is found with one leading slash or with none, but not with two.
    ASSERT_TRUE(m_http.getFile("/img/a.png"));
    EXPECT_EQ(m_http.getFile("img/a.png")->response, body);
    EXPECT_FALSE(m_http.getFile("//img/a.png"));

    m_http.download(base + "/short", "/img/b.png", 0);
    // Waits for the second count because `seen.onDownload` still holds the first download's
    // arguments until then.
    ASSERT_TRUE(pumpUntil("seen.onDownloadCount == 2"));
    ASSERT_TRUE(run("err, sum = seen.onDownload[3], seen.onDownload[5]"));
    EXPECT_NE(global("err").find("body ended after 9 of 500 bytes"), std::string::npos) << global("err");
    // A failed download reports the checksum as "0", and no file is stored under its path.
    EXPECT_EQ(global("sum"), "0");
    EXPECT_FALSE(m_http.getFile("img/b.png"));
}

TEST_F(HttpClient, CancelEndsARequestWithItsErrorAndClosesAWebsocket)
{
    std::atomic<bool> asked{false};
    RawTcpServer silent = askedThenSilent(asked);
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    const int get = m_http.get(url, 30);
    // Once the server has read the request, the session can only be waiting for the response head.
    // That fixes which error text the cancel produces.
    ASSERT_TRUE(testsupport::eventually([&] { return asked.load(); }));
    // wsClose reaches HTTP operations too.
    EXPECT_TRUE(m_http.cancel(get));
    // Three seconds is less than the server's four seconds of silence and the request's limit of
    // 30, so an end within it comes from the cancel.
    ASSERT_TRUE(pumpUntil("seen.onGetCount == 1", std::chrono::seconds(3)));
    ASSERT_TRUE(run("err = seen.onGet[3]"));
    // `rfind` with position 0 tests for a prefix. The rest of the text is left open.
    EXPECT_EQ(global("err").rfind("HttpSession error receiving header " + url + ": ", 0), 0u) << global("err");

    TempDir dir;
    NodeWebsocketServer server(dir);
    ASSERT_GT(server.port(), 0) << server.output();
    const int ws = m_http.ws(server.url(), 0);
    ASSERT_TRUE(pumpUntil("seen.onWsOpenCount == 1")) << server.output();
    m_http.wsSend(ws, "hello there");
    // No operation has id 999. The message must vanish without an error, which the final assertion
    // on `onWsError` covers.
    m_http.wsSend(999, "nobody");
    ASSERT_TRUE(pumpUntil("seen.onWsMessageCount == 1"));
    ASSERT_TRUE(run("openId, openText, echo = seen.onWsOpen[1], seen.onWsOpen[2], seen.onWsMessage[2]"));
    EXPECT_EQ(global("openId"), std::to_string(ws));
    EXPECT_EQ(global("openText"), "code::websocket_open");
    EXPECT_EQ(global("echo"), "hello there");
    EXPECT_TRUE(m_http.cancel(ws));
    ASSERT_TRUE(pumpUntil("seen.onWsCloseCount == 1"));
    ASSERT_TRUE(run("closeText = seen.onWsClose[2]"));
    EXPECT_EQ(global("closeText"), "close_code::1000");
    // A closed socket is gone: sending to it does nothing.
    m_http.wsSend(ws, "late");
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(run("assert(seen.onWsMessageCount == 1 and not seen.onWsError)")) << lastError;
}

TEST_F(HttpClient, TerminateJoinsPromptlyWithSessionsOpen)
{
    TempDir dir;
    NodeWebsocketServer server(dir);
    ASSERT_GT(server.port(), 0);
    std::atomic<bool> asked{false};
    RawTcpServer silent = askedThenSilent(asked);
    m_http.ws(server.url(), 0);
    ASSERT_TRUE(pumpUntil("seen.onWsOpenCount == 1"));
    m_http.get("http://127.0.0.1:" + std::to_string(silent.port()) + "/", 60);
    // Makes sure the request is under way, so `terminate` meets an open websocket and a waiting
    // get together.
    ASSERT_TRUE(testsupport::eventually([&] { return asked.load(); }));
    const auto started = std::chrono::steady_clock::now();
    m_http.terminate();
    // The get may wait 60 seconds and the server stays silent for four, so `terminate` has to
    // break off the sessions instead of waiting for them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(m_http.isWorking());
    // Started again, the client works as before.
    m_http.init();
    RawTcpServer server2([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write(answer("again"));
    });
    m_http.get("http://127.0.0.1:" + std::to_string(server2.port()) + "/", 0);
    // Looks at the body instead of a count, so a report from the get that was broken off cannot
    // satisfy it. The first half guards against indexing nil before any report has come.
    ASSERT_TRUE(pumpUntil("seen.onGet and seen.onGet[4] == 'again'"));
}
