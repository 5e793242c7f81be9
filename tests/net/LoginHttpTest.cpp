/*
 * Checks what a login makes of good, bad, oversized, slow and missing answers by running LoginHttp
 * against servers on 127.0.0.1. The logins' results arrive as calls to the Lua table EnterGame,
 * whose two functions store them by request number. A test starts its logins, pumps until the Lua
 * counter reaches the number expected, then compares each stored result as one line of text. Since
 * a repeated call would overwrite its entry unseen, the counter is what shows that each login
 * reported once. The last test calls the parser directly, with no network.
 */
#include <gtest/gtest.h>

#include "NetLuaTest.h"
#include "net/LoginHttp.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"

#include "core/ThreadPool.h"

#include <zlib.h>

#include <atomic>

using namespace testsupport;

namespace {

// The general text Lua gets when no connection came about: below it is expected for a refused
// port, a failed TLS handshake and a host that does not resolve.
constexpr const char* UnknownError =
    "Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n-Check login.php\n-check port 80/8080\n-Check Cloudflare";
constexpr const char* NoAnswerInTime = "The login service gave no answer in time.";
constexpr const char* TooLarge = "The login service's answer is too large.";
constexpr const char* NotJson = "The login service's answer is not JSON.";

// EnterGame's callbacks record their arguments per request number.
constexpr const char* EnterGameCallbacks = R"(
    outcomes = {}
    calls = 0
    EnterGame = {
        loginSuccess = function(n, session, worlds, characters)
            calls = calls + 1
            outcomes[n] = { kind = 'success', session = session, worlds = worlds, characters = characters }
        end,
        loginFailed = function(n, message, status)
            calls = calls + 1
            outcomes[n] = { kind = 'failed', message = message, status = status }
        end,
    }
)";

// An aggregate, so that a case can be written as {status, body}; the content type is given only
// where it is not JSON.
struct Reply
{
    int status;
    std::string body;
    std::string type = "application/json";
};

// Fixture whose certificate authority is the one the logins trust. A server with a certificate
// from m_ca is accepted, one from another authority is refused.
class LoginOverHttp : public NetLuaTest
{
protected:
    void SetUp() override
    {
        NetLuaTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the recording table.
        ASSERT_TRUE(run(EnterGameCallbacks)) << lastError;
    }

    // Serves each path with its reply and records the request bodies.
    void serve(HttpsTestServer& server, const std::map<std::string, Reply>& replies)
    {
        for (const auto& [path, reply] : replies) {
            // The handler runs long after this loop has ended, so it holds its own copy of the
            // reply. It also uses the fixture through this, which must outlive the server.
            server.server().Post(path, [this, reply](const httplib::Request& request, httplib::Response& response) {
                {
                    // The server handles requests on its own threads, and logins sent together
                    // arrive together. One lock spans the three appends, so the same index in each
                    // vector belongs to the same request.
                    std::lock_guard lock(m_mutex);
                    m_bodies.push_back(request.body);
                    m_agents.push_back(request.get_header_value("User-Agent"));
                    m_types.push_back(request.get_header_value("Content-Type"));
                }
                response.status = reply.status;
                response.set_content(reply.body, reply.type.c_str());
            });
        }
        ASSERT_TRUE(server.start());
    }

    // Flattens a recorded call into one line, such as "failed|Account disabled|403" or
    // "success|session|worlds|characters". A number without a call gives an empty text. If the Lua
    // snippet itself fails, its error text is returned, so the comparison in the test fails and
    // shows it.
    std::string outcome(int n)
    {
        const std::string key = "outcomes[" + std::to_string(n) + "]";
        // The and/or chain works as a conditional because every text counts as true in Lua, even
        // an empty one.
        if (!run("o = " + key + "; text = o and (o.kind == 'success' and ('success|' .. o.session .. '|' .. o.worlds .. '|' .. o.characters) or ('failed|' .. o.message .. '|' .. o.status)) or ''"))
            return lastError;
        return global("text");
    }

    TempDir m_dir;
    TestCertificateAuthority m_ca;
    // Built from m_ca and m_dir, so it must stay declared below both: members are initialized in
    // the order of declaration and destroyed in reverse.
    TrustedBundleDir m_trust{m_ca, m_dir.path()};
    std::mutex m_mutex;
    std::vector<std::string> m_bodies, m_agents, m_types;
};

} // namespace

// Sends all logins at once through one LoginHttp, each to its own path. The index of a case is its
// request number, so the order of the answers does not matter.
TEST_F(LoginOverHttp, ReportsEveryOutcomeOfTheAnswerOnce)
{
    HttpsTestServer server(m_ca.issue({"127.0.0.1"}));
    serve(server, {
        {"/ok", {200, R"({"session":{"sessionkey":"k","ispremium":true},"playdata":{"worlds":[{"name":"Wörld"}],"characters":[{"name":"A"}]}})"}},
        {"/noworlds", {200, R"({"session":{"sessionkey":"k"},"playdata":{"characters":[]}})"}},
        {"/disabled", {403, R"({"errorMessage":"Account disabled"})"}},
        {"/disabled200", {200, R"({"errorMessage":"Account disabled"})"}},
        {"/html", {500, "<html>oops</html>", "text/html"}},
        {"/array", {401, "[1,2]"}},
        {"/numeric", {400, R"({"errorMessage":5})"}},
        {"/nosession", {200, R"({"foo":1})"}},
        {"/notjson", {200, "not json", "text/plain"}},
        {"/charactertext", {200, R"({"session":{},"playdata":{"characters":"A, B"}})"}},
        {"/worldsobject", {200, R"({"session":{},"playdata":{"worlds":{"a":1},"characters":[]}})"}},
        {"/playdatalist", {200, R"({"session":{},"playdata":[]})"}},
    });
    struct Case
    {
        // The line outcome() must return for this path.
        const char* path;
        std::string expected;
    };
    // The status is the HTTP status for an error reply, but -1 when the reply was a 200: the same
    // "Account disabled" gives 403 or -1. Missing worlds arrive as {}, an empty character list as
    // []. The session's keys come back in alphabetical order, not in the order sent.
    const std::vector<Case> cases = {
        {"/ok", R"(success|{"ispremium":true,"sessionkey":"k"}|[{"name":"Wörld"}]|[{"name":"A"}])"},
        {"/noworlds", R"(success|{"sessionkey":"k"}|{}|[])"},
        {"/disabled", "failed|Account disabled|403"},
        {"/disabled200", "failed|Account disabled|-1"},
        {"/html", std::string("failed|") + NotJson + "|500"},
        {"/array", "failed|Unexpected JSON format.|401"},
        {"/numeric", "failed|The login service's answer has a wrong type: \"errorMessage\" is not a text.|400"},
        {"/nosession", "failed|Unexpected JSON format.|-1"},
        {"/notjson", std::string("failed|") + NotJson + "|-1"},
        {"/charactertext", "failed|The login service's answer has a wrong type: \"characters\" is not a list.|-1"},
        {"/worldsobject", "failed|The login service's answer has a wrong type: \"worlds\" is not a list.|-1"},
        {"/playdatalist", "failed|The login service's answer has a wrong type: \"playdata\" is not an object.|-1"},
    };
    auto login = std::make_shared<LoginHttp>();
    for (size_t i = 0; i < cases.size(); ++i)
        login->httpLogin("127.0.0.1", cases[i].path, static_cast<uint16_t>(server.port()), "a@b.c", "secret", static_cast<int>(i),
                         false);
    ASSERT_TRUE(pumpUntil("calls == " + std::to_string(cases.size()))) << global("calls");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcome(static_cast<int>(i)), cases[i].expected) << cases[i].path;
    // Leaves time for a surplus callback to arrive, which the count below would then show.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(global("calls"), std::to_string(cases.size()));

    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_bodies.size(), cases.size());
    // Which login came first is open, but all sent the same credentials, so the first body
    // recorded stands for any of them.
    EXPECT_EQ(m_bodies[0], R"({"email":"a@b.c","password":"secret","stayloggedin":true,"type":"login"})");
    EXPECT_EQ(m_agents[0], "Mozilla/5.0");
    EXPECT_EQ(m_types[0], "application/json");
}

// Six HTTPS logins, each failing for a different reason. Lua gets a short text, while the log must
// carry the exact cause.
TEST_F(LoginOverHttp, NoServerOrARefusedCertificateFailsOnceWithoutPlainRetryAndTheLogNamesTheReason)
{
    auto login = std::make_shared<LoginHttp>();
    // Capturing starts before the first login, since a pool thread may log its failure at once.
    testing::internal::CaptureStdout();
    // Nothing listens on a port just freed.
    int freePort;
    {
        RawTcpServer probe([](RawConnection&) {});
        freePort = probe.port();
    }
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(freePort), "a", "b", 1, false);

    // This authority is not the one m_trust was built from, so the host name and dates fit but the
    // chain leads to no trusted root.
    TestCertificateAuthority stranger("stranger");
    HttpsTestServer foreign(stranger.issue({"127.0.0.1"}));
    serve(foreign, {{"/login", {200, R"({"session":{}})"}}});
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(foreign.port()), "a", "b", 2, false);

    // A plain server that would accept the login: an HTTPS attempt fails on
    // it, and it sees no second, plain attempt.
    RawTcpServer plain([](RawConnection& c) {
        // An HTTPS attempt opens with a TLS handshake record, not with "POST", so it gets no
        // reply. A plain retry would get a valid session, and login 3 would then show up as a
        // success.
        const std::string request = c.readUntil("\r\n\r\n", std::chrono::seconds(2));
        if (request.rfind("POST", 0) == 0)
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"session\":{}}");
    });
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(plain.port()), "a", "b", 3, false);

    // Certificates of the trusted authority, but for another host, or
    // expired.
    HttpsTestServer otherHost(m_ca.issue({"login.example"}));
    serve(otherHost, {{"/login", {200, R"({"session":{}})"}}});
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(otherHost.port()), "a", "b", 4, false);
    // The host name and the authority are right here, so the date alone causes the refusal.
    HttpsTestServer expired(m_ca.issue({"127.0.0.1"}, TestCertificateAuthority::Validity::Expired));
    serve(expired, {{"/login", {200, R"({"session":{}})"}}});
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(expired.port()), "a", "b", 5, false);

    // A host the resolver refuses without asking a name server.
    login->httpLogin("a..b", "/login", 443, "a", "b", 6, false);

    ASSERT_TRUE(pumpUntil("calls == 6", std::chrono::seconds(20)));
    // The lines of the failures (logged from the pool threads, written once
    // the dispatcher has run) name the resolver's or OpenSSL's reason.
    pumpFor(std::chrono::milliseconds(100));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    // Each line is searched for anywhere in the output, as the order in which the threads log is
    // open. The handshake line stops before the reason, whose wording is left to OpenSSL.
    for (const std::string& line : {
             "HTTPS error: could not connect to " + at(freePort) + " (refused, or no answer)",
             "HTTPS error: the certificate of " + at(foreign.port()) + " was refused: unable to get local issuer "
             "certificate",
             "HTTPS error: the TLS handshake with " + at(plain.port()) + " failed: ",
             "HTTPS error: the certificate of " + at(otherHost.port()) + " does not name 127.0.0.1",
             "HTTPS error: the certificate of " + at(expired.port()) + " was refused: certificate has expired",
             std::string("HTTPS error: the resolver found no address for a..b: Name or service not known"),
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("error: unknown"), std::string::npos) << out;
    // An unknown authority and a wrong host name share this text in Lua; only the log tells them
    // apart.
    const std::string untrusted = "failed|The login service's certificate is not trusted for 127.0.0.1.|-1";
    EXPECT_EQ(outcome(1), std::string("failed|") + UnknownError + "|-1");
    EXPECT_EQ(outcome(2), untrusted);
    EXPECT_EQ(outcome(3), std::string("failed|") + UnknownError + "|-1");
    EXPECT_EQ(outcome(4), untrusted);
    EXPECT_EQ(outcome(5), "failed|The login service's certificate has expired or is not valid yet.|-1");
    EXPECT_EQ(outcome(6), std::string("failed|") + UnknownError + "|-1");
    // The three HTTPS servers record each body they are sent, so an empty list shows that no
    // credentials followed a refused certificate.
    EXPECT_TRUE(m_bodies.empty());
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(global("calls"), "6");
    // A second attempt of any kind on this port would count as another connection.
    EXPECT_EQ(plain.connections(), 1);
}

// Answers that would hold gigabytes: each is refused once the login has read
// a little more than its cap, and the server can hand over little more.
TEST_F(LoginOverHttp, AnAnswerBeyondTheCapsIsRefusedAsTooLarge)
{
    struct Case
    {
        const char* name;
        std::string head;
        // Called with 0, 1, 2 and so on, so that a case can make each piece different.
        std::function<std::string(size_t)> piece; // the next bytes after the head
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::vector<Case> cases = {
        {"a body that never ends", ok + "Content-Type: application/json\r\n\r\n{\"session\":\"",
         [](size_t) { return std::string(64 * 1024, 'x'); }},
        {"a length of 768 MiB", ok + "Content-Length: 805306368\r\n\r\n", [](size_t) { return std::string(64 * 1024, 'x'); }},
        {"header lines without end", ok, [](size_t i) {
             // The piece number is part of the name, as in "X-3-17: y", so no header name ever
             // repeats.
             std::string lines;
             for (int k = 0; k < 2000; ++k)
                 lines += "X-" + std::to_string(i) + "-" + std::to_string(k) + ": y\r\n";
             return lines;
         }},
        {"a chunk line without end", ok + "Transfer-Encoding: chunked\r\n\r\n1;", [](size_t) { return std::string(64 * 1024, 'e'); }},
        {"chunks without end", ok + "Transfer-Encoding: chunked\r\n\r\n", [](size_t) {
             // Chunk sizes are hexadecimal: 40 announces the 64 bytes that follow. With its line
             // ends a chunk takes 70 bytes, so a piece is 71680 bytes.
             std::string chunks;
             for (int k = 0; k < 1024; ++k)
                 chunks += "40\r\n" + std::string(64, 'c') + "\r\n";
             return chunks;
         }},
    };
    auto login = std::make_shared<LoginHttp>();
    std::vector<std::unique_ptr<RawTcpServer>> servers;
    std::vector<std::shared_ptr<std::atomic<size_t>>> sent;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Shared by the handler, which adds to it on the server's thread, and the check at the end
        // of the test.
        auto count = std::make_shared<std::atomic<size_t>>(0);
        sent.push_back(count);
        servers.push_back(std::make_unique<RawTcpServer>([c = cases[i], count](RawConnection& connection) {
            connection.readUntil("\r\n\r\n");
            bool open = connection.write(c.head);
            // Far beyond any cap: 64 MiB.
            for (size_t k = 0; open && *count < 64u * 1024 * 1024; ++k) {
                const std::string piece = c.piece(k);
                open = connection.write(piece);
                if (open)
                    *count += piece.size();
            }
        }));
        // The last argument asks for plain HTTP, as these raw servers speak no TLS.
        login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(servers.back()->port()), "a", "b", static_cast<int>(i),
                         true);
    }
    ASSERT_TRUE(pumpUntil("calls == " + std::to_string(cases.size()), std::chrono::seconds(30))) << global("calls");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(outcome(static_cast<int>(i)), std::string("failed|") + TooLarge + "|-1");
        // The handler has to be done before its count is read, or the count could still grow.
        ASSERT_TRUE(servers[i]->waitHandled(1, std::chrono::seconds(10)));
        // The caps (64 KiB of head, 16 MiB of body on the wire) and what
        // the sockets hold on the way.
        EXPECT_LT(sent[i]->load(), 40u * 1024 * 1024);
    }
}

// The compressed reply stays far below the cap on the wire, so only counting the inflated bytes
// can refuse it.
TEST_F(LoginOverHttp, ACompressedAnswerIsCappedAsItInflates)
{
    // 256 MiB of zeros in about a quarter of a megabyte.
    std::string bomb;
    {
        z_stream stream{};
        // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer,
        // matching the Content-Encoding sent below.
        ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
        const std::string zeros(1 << 20, '\0');
        char out[1 << 16];
        for (int i = 0; i < 256; ++i) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(zeros.size());
            // A completely filled output buffer may mean that more is waiting, so deflate is
            // called again until it leaves room.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out);
                stream.avail_out = sizeof(out);
                // Only the last of the 256 rounds of 1 MiB finishes the stream; finishing earlier
                // would end it before all the zeros are in.
                deflate(&stream, i == 255 ? Z_FINISH : Z_NO_FLUSH);
                // Only the part just written is kept: with 65000 of the 65536 bytes still free,
                // 536 are appended.
                bomb.append(out, sizeof(out) - stream.avail_out);
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
    }
    RawTcpServer server([&bomb](RawConnection& connection) {
        connection.readUntil("\r\n\r\n");
        connection.write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size())
                         + "\r\n\r\n" + bomb);
    });
    auto login = std::make_shared<LoginHttp>();
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(server.port()), "a", "b", 1, true);
    ASSERT_TRUE(pumpUntil("calls == 1", std::chrono::seconds(30)));
    EXPECT_EQ(outcome(1), std::string("failed|") + TooLarge + "|-1");
}

// A service that never answers the handshake, or drips its answer, ends the
// login at its time limit with words saying so.
TEST_F(LoginOverHttp, EveryLoginEndsAtItsTimeLimit)
{
    // The limit is static and so outlives this test, which is why it is put back to 30 seconds
    // below.
    LoginHttp::setTimeLimit(std::chrono::seconds(1));
    RawTcpServer silentTls([](RawConnection& c) { c.readToEnd(std::chrono::seconds(10)); });
    // Sends one byte every 200 ms. No single wait comes near the limit of one second, so only a
    // limit on the login as a whole can end it. The loop stops once a write fails.
    const auto drip = [](const std::string& text) {
        return [text](RawConnection& c) {
            c.readUntil("\r\n\r\n");
            for (size_t i = 0; i < text.size() && c.write(text.substr(i, 1)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
    };
    RawTcpServer drippingHead(drip("HTTP/1.1 200 OK\r\nContent-Length: 14\r\nX-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n"));
    // The 14 bytes of JSON and the 46 spaces add up to the announced length of 60.
    RawTcpServer drippingBody(drip(std::string("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n") + "{\"session\":{}}"
                                   + std::string(46, ' ')));
    auto login = std::make_shared<LoginHttp>();
    const auto started = std::chrono::steady_clock::now();
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(silentTls.port()), "a", "b", 1, false);
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(drippingHead.port()), "a", "b", 2, true);
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(drippingBody.port()), "a", "b", 3, true);
    // The result is kept rather than asserted at once, as a failed ASSERT would leave the test
    // before the time limit is restored.
    const bool ended = pumpUntil("calls == 3", std::chrono::seconds(8));
    LoginHttp::setTimeLimit(std::chrono::seconds(30));
    ASSERT_TRUE(ended) << global("calls");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    for (int n : {1, 2, 3})
        EXPECT_EQ(outcome(n), std::string("failed|") + NoAnswerInTime + "|-1") << n;
}

TEST_F(LoginOverHttp, CancelAllEndsLoginsInFlightAndQueuedAtOnce)
{
    RawTcpServer silent([](RawConnection& c) { c.readToEnd(std::chrono::seconds(10)); });
    auto login = std::make_shared<LoginHttp>();
    // More than the pool has threads, so some are still queued.
    const int count = static_cast<int>(g_threadPool.getThreadCount()) + 2;
    for (int n = 1; n <= count; ++n)
        login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(silent.port()), "a", "b", n, false);
    // Gives the pool time to take up logins, so that the cancel meets running ones as well as
    // queued ones.
    pumpFor(std::chrono::milliseconds(200));
    const auto cancelled = std::chrono::steady_clock::now();
    LoginHttp::cancelAll();
    // A cancelled login still owes Lua its one callback, whether it had started or not.
    ASSERT_TRUE(pumpUntil("calls == " + std::to_string(count), std::chrono::seconds(5)));
    // Uncancelled, they would wait for the silent server's 10 s or their
    // own 30 s; a request that was still reading the trusted roots when
    // cancelled ends right after, which a busy machine may stretch a little.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    // No finished login may leave an entry behind in the watchdog.
    EXPECT_EQ(RequestWatchdog::instance().pendingCount(), 0u);
}

TEST_F(LoginOverHttp, ThePlainFlagChoosesHttpAndTheTraceMasksSecrets)
{
    HttpsTestServer server;
    // A long list: the trace shows the start of the answer only.
    std::string characters;
    for (int i = 0; i < 500; ++i)
        characters += std::string(characters.empty() ? "" : ",") + R"({"name":"Character )" + std::to_string(i) + R"("})";
    serve(server, {{"/login", {200, R"({"session":{"sessionkey":"the-session-key"},"playdata":{"characters":[)" + characters + "]}}"}}});
    auto login = std::make_shared<LoginHttp>();
    testing::internal::CaptureStdout();
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(server.port()), "a@b.c", "hunter2", 7, true);
    // Kept in a variable so that capturing ends before the ASSERT can leave the test; otherwise
    // stdout would stay captured.
    const bool arrived = pumpUntil("calls == 1");
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    // Compared inside EXPECT_TRUE, so that a failure does not print the list of 500 characters
    // twice.
    EXPECT_TRUE(outcome(7) == R"(success|{"sessionkey":"the-session-key"}|{}|[)" + characters + "]");
    // Masking concerns the trace only: the stored answer keeps the real session key.
    EXPECT_EQ(login->lastAnswer().session, R"({"sessionkey":"the-session-key"})");
    // The closing quote keeps "Character 10" from matching "Character 100". An early name must be
    // in the trace, the last one must not.
    EXPECT_NE(trace.find("Character 10\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Character 499"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" more bytes]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("======= LOG ======= \n-- REQUEST --\nPOST\n/login\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("HTTP status: Success (no error)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("password":"***")"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("the-session-key"), std::string::npos) << trace;
}

TEST(LoginHttpParse, KeepsTheTextsOfTheLastSuccessfulAnswer)
{
    LoginHttp login;
    // The session may be any JSON value and is kept as JSON text, so the string s1 is stored with
    // its quotes.
    EXPECT_TRUE(login.parseLoginResponse(R"({"session":"s1","playdata":{"worlds":[{"a":1}],"characters":[]}})"));
    EXPECT_FALSE(login.parseLoginResponse(R"({"errorMessage":"no"})"));
    // Well-formed brackets nested 100000 deep: the parser must return false and not exhaust the
    // stack on the way.
    EXPECT_FALSE(login.parseLoginResponse(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_FALSE(login.parseLoginResponse("{\"session\""));
    // Three failed parses lie in between, and none of them may touch the texts of the first
    // answer.
    EXPECT_EQ(login.lastAnswer().session, "\"s1\"");
    EXPECT_EQ(login.lastAnswer().worlds, R"([{"a":1}])");
    EXPECT_EQ(login.lastAnswer().characters, "[]");
    // An answer that is not UTF-8 is no JSON.
    EXPECT_FALSE(login.parseLoginResponse("{\"session\":\"\xff\"}"));
    // The byte 0xff never occurs in UTF-8, and this refusal too leaves the stored session as it
    // was.
    EXPECT_EQ(login.lastAnswer().session, "\"s1\"");
}
