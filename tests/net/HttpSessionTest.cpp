/*
 * Runs single HttpSession objects against local servers and checks the request bytes sent, the
 * response or error text reported, and that the final report comes exactly once. `runSession` does
 * the common work: it builds the session, drives its I/O context on the test's own thread and
 * returns the result with the counts of reports. The servers answer from their own handlers, some
 * with fixed bytes, others with pauses, silence or an early close. The HTTPS tests add a trusted
 * test authority, so a refused certificate can be told from an accepted one.
 */
#include <gtest/gtest.h>

#include "net/HttpSession.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"
#include "support/Eventually.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <filesystem>
#include <thread>

using namespace testsupport;

namespace {

// `finalReports` is a count and not a flag, so that a session reporting its end twice is noticed.
struct SessionRun
{
    HttpResult result;
    int progressReports = 0;
    int finalReports = 0;
    size_t peakBytes = 0;
};

struct Options
{
    std::string userAgent = "Mozilla/5.0";
    HttpHeaders headers;
    // In seconds. The tests below show a limit of 1 reported as "1 second" and a negative one as
    // "0 seconds".
    int timeout = 5;
    std::string postData;
    bool isJson = false;
    bool checkContentLength = true;
    bool timeoutOnRead = false;
    HttpResponseReader::Limits limits{};
};

// Runs one session to its final report (bounded) on an I/O context of the
// test's own thread.
SessionRun runSession(const std::string& url, const Options& options = {})
{
    // Session callbacks run only inside `run_for`, which this thread calls, so `run` can be
    // changed from them without a lock.
    asio::io_context io;
    SessionRun run;
    // Shared with the session: the post data goes in through this object and the response and
    // error come out of it. It is not an argument of its own in the constructor below.
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->postData = options.postData;
    auto session = std::make_shared<HttpSession>(io, url, options.userAgent, options.timeoutOnRead, options.headers,
                                                 options.timeout, options.isJson, options.checkContentLength, result,
                                                 [&](const HttpResultPtr& r) {
                                                     // The same callback serves for progress and for the
                                                     // end. Only `finished` tells them apart.
                                                     if (r->finished)
                                                         ++run.finalReports;
                                                     else
                                                         ++run.progressReports;
                                                 }, nullptr, options.limits);
    session->start();
    // The third argument is the step run while waiting. Without it nothing would drive the I/O
    // context and the session would make no progress. The wait is limited to 15 seconds, so a
    // session that hangs leaves `finalReports` at 0.
    testsupport::eventually([&] { return run.finalReports != 0; }, std::chrono::seconds(15),
                            [&] { io.run_for(std::chrono::milliseconds(10)); }, {});
    // Anything still pending must not report a second time.
    io.run_for(std::chrono::milliseconds(50));
    run.result = *result;
    run.peakBytes = session->peakResponseBytes();
    return run;
}

// A raw server that records the request and answers with fixed bytes.
struct Answering
{
    // The handler keeps `this`, so the object must stay where it was built for as long as the
    // server runs.
    explicit Answering(std::string answer, bool keepOpen = false)
        : server([this, answer, keepOpen](RawConnection& c) {
              std::string request = c.readUntil("\r\n\r\n");
              const size_t length = request.find("Content-Length: ");
              if (length != std::string::npos) {
                  // 16 is the length of "Content-Length: ", and `stoul` stops at the line ending.
                  // For "Content-Length: 3" followed by CRLF this gives 3.
                  const size_t bodySize = std::stoul(request.substr(length + 16));
                  const size_t headEnd = request.find("\r\n\r\n") + 4;
                  // The read up to the blank line may already have brought part of the body. Only
                  // the missing bytes are read, since waiting for more than the client sends would
                  // stall the handler.
                  if (request.size() < headEnd + bodySize)
                      request += c.readExactly(headEnd + bodySize - request.size());
              }
              {
                  // The handler stores requests while the test may be reading them through
                  // `request`. The lock is released before the answer is written, and the request
                  // is stored first, so a test that has seen the answer also finds the request.
                  std::lock_guard lock(mutex);
                  requests.push_back(request);
              }
              c.write(answer);
              // Holds the connection for up to three seconds after the answer, so that the end of
              // the response cannot be learned from a close.
              if (keepOpen)
                  c.readToEnd(std::chrono::seconds(3));
          })
    {
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
    std::string request(size_t i = 0)
    {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, and an empty string when no such request has come,
        // so a failed session shows up as a text mismatch instead of an access out of range.
        return i < requests.size() ? requests[i] : std::string();
    }

    std::mutex mutex;
    std::vector<std::string> requests;
    // Declared last on purpose: the mutex and the list exist before the handler can run, and the
    // server is destroyed before them.
    RawTcpServer server;
};

// Runs the test in a folder of its own whose "cacert.pem" holds the test
// authority: the client trusts it, the system roots, and nothing else.
class HttpsSession : public ::testing::Test
{
protected:
    TempDir m_dir;
    TestCertificateAuthority m_ca;
    // Needs the authority and the folder above it, so it has to follow both in the declaration
    // order.
    TrustedBundleDir m_trust{m_ca, m_dir.path()};
};

} // namespace

TEST(HttpSession, WritesTheRequestBytesItIsGiven)
{
    Answering get("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    Options options;
    options.userAgent = "agent/1";
    // A header's name and value are written one after the other with nothing between them. The
    // separator has to be part of the name: "X-Token: " with "abc" gives "X-Token: abc", while
    // "X-A" with "1" gives "X-A1".
    options.headers = {{"X-A", "1"}, {"X-Token: ", "abc"}};
    const SessionRun run = runSession(get.url("/path?q=1"), options);
    EXPECT_EQ(run.result.error, "");
    EXPECT_EQ(run.result.response, "ok");
    // Compares the whole request, so the order of the headers counts too. The Host header carries
    // no port although the URL has one.
    EXPECT_EQ(get.request(), "GET /path?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: agent/1\r\nAccept: */*\r\n"
                             "X-A1\r\nX-Token: abc\r\nConnection: close\r\n\r\n");

    Answering post("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    Options postOptions;
    postOptions.postData = "a=b";
    SessionRun posted = runSession(post.url("/form"), postOptions);
    EXPECT_EQ(posted.result.error, "");
    EXPECT_EQ(post.request(), "POST /form HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"
                              "Connection: close\r\n\r\na=b");
    // Only the content type changes with this flag. The same server is used again, so the JSON
    // request is the second one, at index 1.
    postOptions.isJson = true;
    postOptions.postData = "{}";
    posted = runSession(post.url("/json"), postOptions);
    EXPECT_NE(post.request(1).find("Content-Type: application/json\r\nContent-Length: 2\r\n"), std::string::npos);
}

TEST(HttpSession, ReportsEachOutcomeOnceWithItsText)
{
    struct Case
    {
        const char* name;
        std::string answer;
        bool checkContentLength;
        std::string body;
        std::string error; // the text after "<prefix> <url>: "
        const char* prefix;
    };
    // A status such as 404 or 302 is not an error here; only a response that cannot be read in
    // full is. When a body is cut short, the bytes that did arrive are not handed on: the row with
    // 3 of 10 bytes expects an empty response.
    const std::vector<Case> cases = {
        {"body by length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, "abc", "", ""},
        {"404 is a success with its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", true, "gone", "", ""},
        {"redirect not followed", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", true, "", "", ""},
        {"no length, required", "HTTP/1.1 200 OK\r\n\r\nabc", true, "", "Content-Length not found",
         "HttpSession error receiving header "},
        {"no length, read to the end", "HTTP/1.1 200 OK\r\n\r\nabc", false, "abc", "", ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, "abc", "", ""},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "",
         "body ended after 3 of 10 bytes", "HttpSession unable to on_read "},
        {"garbage instead of a head", "garbage\r\n\r\n", true, "", "malformed status line",
         "HttpSession error receiving header "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a server of its own, and the expected error is built from that server's URL
        // because the port differs.
        Answering server(c.answer);
        Options options;
        options.checkContentLength = c.checkContentLength;
        const SessionRun run = runSession(server.url(), options);
        EXPECT_EQ(run.finalReports, 1);
        EXPECT_TRUE(run.result.finished);
        EXPECT_EQ(run.result.response, c.body);
        // For the short body this gives "HttpSession unable to on_read ", the URL, then ": body
        // ended after 3 of 10 bytes".
        EXPECT_EQ(run.result.error, c.error.empty() ? "" : c.prefix + server.url() + ": " + c.error);
    }
}

TEST(HttpSession, EndsAtItsLengthWhileTheServerKeepsTheConnection)
{
    // With `keepOpen` set the server holds the connection for up to three seconds. A session that
    // waited for the close would miss the limit of two seconds below.
    Answering server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true);
    const auto started = std::chrono::steady_clock::now();
    const SessionRun run = runSession(server.url());
    EXPECT_EQ(run.result.error, "");
    EXPECT_EQ(run.result.response, "hello");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(HttpSession, TimesOutWaitingForTheHeadAndRefusesBadUrls)
{
    // Stays silent for four seconds, longer than the limit of one, so the timeout and not a close
    // ends the session.
    RawTcpServer silent([](RawConnection& c) { c.readToEnd(std::chrono::seconds(4)); });
    Options options;
    options.timeout = 1;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    SessionRun run = runSession(url, options);
    EXPECT_EQ(run.result.error, "HttpSession ontimeout no response head from " + url + " within 1 second");
    EXPECT_EQ(run.finalReports, 1);

    // A negative limit counts as zero: the session gives up at once and reports "0 seconds".
    options.timeout = -1;
    run = runSession(url, options);
    EXPECT_EQ(run.result.error, "HttpSession ontimeout no response head from " + url + " within 0 seconds");

    // A text that is no URL leaves nothing to resolve.
    run = runSession("exa mple.com/x");
    // Only the start is compared, because the reason after it comes from the resolver and may
    // differ between systems.
    EXPECT_EQ(run.result.error.rfind("HttpSession unable to resolve exa mple.com/x: ", 0), 0u) << run.result.error;
}

TEST(HttpSession, RefusesAResponseBeyondItsLimit)
{
    Answering server("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'));
    Options options;
    // The limits for head and body. The announced 100000 bytes exceed the second one, 65536.
    options.limits = {1024, 65536};
    const SessionRun run = runSession(server.url(), options);
    EXPECT_NE(run.result.error.find("larger than 65536"), std::string::npos) << run.result.error;
    // Shows that the refused body was not piled up in memory: the peak stays below twice its size.
    EXPECT_LT(run.peakBytes, 200000u);
}

TEST_F(HttpsSession, FetchesOverVerifiedTlsChosenByTheScheme)
{
    HttpsTestServer server(m_ca.issue({"127.0.0.1"}));
    std::string seenHost;
    server.server().Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
        // Filled in by the server's handler and compared only after the session has its full
        // response, by which time the handler has run.
        seenHost = request.get_header_value("Host");
        response.set_content(std::string(300000, 'z'), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    // The port is not 443: the scheme alone asks for TLS.
    const SessionRun run = runSession(server.baseUrl() + "/file");
    EXPECT_EQ(run.result.error, "");
    EXPECT_EQ(run.result.response, std::string(300000, 'z'));
    EXPECT_EQ(seenHost, "127.0.0.1");
    // 300000 bytes are too many for a single read, so at least one report must come before the
    // final one.
    EXPECT_GE(run.progressReports, 1);

    // Plain HTTP to the TLS port is not upgraded behind the script's back.
    const SessionRun plain = runSession("http://127.0.0.1:" + std::to_string(server.port()) + "/file");
    EXPECT_NE(plain.result.error, "");
}

TEST_F(HttpsSession, AnAnswerEndedByTheStreamIsWholeOnlyWithTheTlsClose)
{
    struct Case
    {
        const char* name;
        std::string answer;
        bool tlsClose;
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no length, cut without the TLS close", "HTTP/1.1 200 OK\r\n\r\npartial", false, "", "stream truncated"},
        {"no length, ended with the TLS close", "HTTP/1.1 200 OK\r\n\r\nwhole", true, "whole", ""},
        {"complete by its length, then cut", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfull", false, "full", ""},
    };
    // Handed to each server by pointer, so it has to outlive the loop.
    const TestCertificate certificate = m_ca.issue({"127.0.0.1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawTcpServer server([&c](RawConnection& connection) {
            connection.readUntil("\r\n\r\n");
            connection.write(c.answer);
            // Both branches end the connection after the same kind of answer. The first ends the
            // TLS stream properly, the second drops the connection without that notice, which the
            // client must be able to tell apart.
            if (c.tlsClose)
                connection.shutdownWrite();
            else
                connection.dropWithoutTlsClose();
        }, &certificate);
        const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
        const SessionRun run = runSession(url);
        EXPECT_EQ(run.result.error, c.error.empty() ? "" : "HttpSession unable to on_read " + url + ": " + c.error);
        EXPECT_EQ(run.result.response, c.body);
        EXPECT_EQ(run.finalReports, 1);
    }
}

TEST_F(HttpsSession, RefusesACertificateOfAnotherAuthorityOrHost)
{
    TestCertificateAuthority stranger("another authority");
    // The host name is right and only the issuer is unknown, so a refusal here can come from
    // nothing but the check of the authority.
    HttpsTestServer foreign(stranger.issue({"127.0.0.1"}));
    foreign.server().Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "text/plain"); });
    ASSERT_TRUE(foreign.start());
    SessionRun run = runSession(foreign.baseUrl() + "/");
    EXPECT_EQ(run.result.error.rfind("HttpSession unable to handshake " + foreign.baseUrl() + "/: ", 0), 0u)
        << run.result.error;
    EXPECT_NE(run.result.error.find("certificate verify failed"), std::string::npos) << run.result.error;
    // The handshake fails before any request is sent, so there can be no response text.
    EXPECT_EQ(run.result.response, "");

    // The opposite case: the authority is trusted, but the certificate names another host than the
    // one in the URL.
    HttpsTestServer wrongName(m_ca.issue({"some.other.host"}));
    wrongName.server().Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("x", "text/plain"); });
    ASSERT_TRUE(wrongName.start());
    run = runSession(wrongName.baseUrl() + "/");
    EXPECT_EQ(run.result.error.rfind("HttpSession unable to handshake ", 0), 0u) << run.result.error;
}

// After the head the limit counts from the last byte received: a body that
// keeps coming finishes whatever its whole time, silence for the limit's
// length ends it, and a body cut short is never reported whole.
TEST(HttpSession, TheBodysTimeLimitCountsFromTheLastByteReceived)
{
    // Each server gives up after seconds: far beyond the 1 s limit.
    RawTcpServer silentAfterHead([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        c.readToEnd(std::chrono::seconds(5));
    });
    RawTcpServer stalling([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        // Separates the body byte from the head, so that it arrives in a read of its own and the
        // silence begins after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.write("h");
        c.readToEnd(std::chrono::seconds(5));
    });
    // 15 bytes, one every 100 ms: half as long again as the limit.
    RawTcpServer dripping([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n");
        // Sends 'a' to 'o' and stops early when a write fails, which happens once the client has
        // gone. The drip takes about 1.5 seconds.
        for (int i = 0; i < 15 && c.write(std::string(1, char('a' + i))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.readToEnd(std::chrono::seconds(5));
    });
    RawTcpServer closingMidBody([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        // Returning from the handler right after these bytes ends the connection with 4 of the 10
        // promised bytes sent.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    });
    struct Case
    {
        const char* name;
        // Refers to one of the servers above, so two rows can share a server without starting it
        // twice. They must outlive the table.
        const RawTcpServer& server;
        bool timeoutOnRead;
        std::string body;
        std::string error; // the text after "HttpSession "
    };
    // The "%s" is no format for printf. It marks where the loop puts the URL, which is known only
    // once the port is.
    const std::string silence = "ontimeout no byte from %s for 1 second";
    const std::vector<Case> cases = {
        {"the head, then nothing", silentAfterHead, false, "", silence},
        {"silent after the first body byte", stalling, false, "", silence},
        {"a byte every 100 ms", dripping, false, "abcdefghijklmno", ""},
        {"closed in the middle of the body", closingMidBody, false, "",
         "unable to on_read %s: body ended after 4 of 10 bytes"},
        {"silent, the limit restarted by each read", stalling, true, "", silence},
        {"a byte every 100 ms, the limit restarted by each read", dripping, true, "abcdefghijklmno", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = "http://127.0.0.1:" + std::to_string(c.server.port()) + "/";
        Options options;
        options.timeout = 1;
        // The stalling and the dripping server run with both values and expect the same outcome
        // for each.
        options.timeoutOnRead = c.timeoutOnRead;
        const auto started = std::chrono::steady_clock::now();
        const SessionRun run = runSession(url, options);
        std::string error = c.error;
        // Rows that expect success have no mark and keep their text as it is. In the others the
        // two characters of "%s" give way to the URL and the common prefix is put in front.
        if (const size_t at = error.find("%s"); at != std::string::npos)
            error = "HttpSession " + error.replace(at, 2, url);
        EXPECT_EQ(run.result.error, error);
        EXPECT_EQ(run.result.response, c.body);
        EXPECT_TRUE(run.result.finished);
        EXPECT_EQ(run.finalReports, 1);
        // Above the 1.5 seconds of the drip and below the five seconds the silent servers wait, so
        // a silent row passes only if the limit itself ended the session.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
}

TEST(HttpSession, AChunkedAnswerArrivingInPiecesNeedsNoLength)
{
    RawTcpServer server([](RawConnection& c) {
        c.readUntil("\r\n\r\n");
        // The head comes alone and each chunk follows 30 ms later, so the session must keep its
        // place in the body between reads. The chunk of size 0 marks the end.
        for (const char* piece : {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nabc\r\n", "2\r\nde\r\n", "0\r\n\r\n"}) {
            c.write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    // The default options have `checkContentLength` set. A chunked response passes all the same,
    // since its framing shows where the body ends.
    const SessionRun run = runSession("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(run.result.error, "");
    EXPECT_EQ(run.result.response, "abcde");
}
