#include <gtest/gtest.h>

#include "NetLuaTest.h"
#include "net/LoginHttp.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"

using namespace testsupport;

namespace {

constexpr const char* UnknownError =
    "Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n-Check login.php\n-check port 80/8080\n-Check Cloudflare";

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

struct Reply
{
    int status;
    std::string body;
    std::string type = "application/json";
};

class LoginOverHttp : public NetLuaTest
{
protected:
    void SetUp() override
    {
        NetLuaTest::SetUp();
        ASSERT_TRUE(run(EnterGameCallbacks)) << lastError;
    }

    // Serves each path with its reply and records the request bodies.
    void serve(HttpsTestServer& server, const std::map<std::string, Reply>& replies)
    {
        for (const auto& [path, reply] : replies) {
            server.server().Post(path, [this, reply](const httplib::Request& request, httplib::Response& response) {
                {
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

    std::string outcome(int n)
    {
        const std::string key = "outcomes[" + std::to_string(n) + "]";
        if (!run("o = " + key + "; text = o and (o.kind == 'success' and ('success|' .. o.session .. '|' .. o.worlds .. '|' .. o.characters) or ('failed|' .. o.message .. '|' .. o.status)) or ''"))
            return lastError;
        return global("text");
    }

    TempDir m_dir;
    TestCertificateAuthority m_ca;
    TrustedBundleDir m_trust{m_ca, m_dir.path()};
    std::mutex m_mutex;
    std::vector<std::string> m_bodies, m_agents, m_types;
};

} // namespace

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
    });
    struct Case
    {
        const char* path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/ok", R"(success|{"ispremium":true,"sessionkey":"k"}|[{"name":"Wörld"}]|[{"name":"A"}])"},
        {"/noworlds", R"(success|{"sessionkey":"k"}|{}|[])"},
        {"/disabled", "failed|Account disabled|403"},
        {"/disabled200", "failed|Account disabled|-1"},
        {"/html", "failed|Success (no error)|500"},
        {"/array", "failed|Unexpected JSON format.|401"},
        {"/numeric", "failed|Success (no error)|400"},
        {"/nosession", "failed|Unexpected JSON format.|-1"},
        {"/notjson", "failed|Success (no error)|-1"},
    };
    auto login = std::make_shared<LoginHttp>();
    for (size_t i = 0; i < cases.size(); ++i)
        login->httpLogin("127.0.0.1", cases[i].path, static_cast<uint16_t>(server.port()), "a@b.c", "secret", static_cast<int>(i),
                         false);
    ASSERT_TRUE(pumpUntil("calls == " + std::to_string(cases.size()))) << global("calls");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcome(static_cast<int>(i)), cases[i].expected) << cases[i].path;
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(global("calls"), std::to_string(cases.size()));

    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_bodies.size(), cases.size());
    EXPECT_EQ(m_bodies[0], R"({"email":"a@b.c","password":"secret","stayloggedin":true,"type":"login"})");
    EXPECT_EQ(m_agents[0], "Mozilla/5.0");
    EXPECT_EQ(m_types[0], "application/json");
}

TEST_F(LoginOverHttp, NoServerOrARefusedCertificateFailsOnceWithoutPlainRetry)
{
    auto login = std::make_shared<LoginHttp>();
    // Nothing listens on a port just freed.
    int freePort;
    {
        RawTcpServer probe([](RawConnection&) {});
        freePort = probe.port();
    }
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(freePort), "a", "b", 1, false);

    TestCertificateAuthority stranger("stranger");
    HttpsTestServer foreign(stranger.issue({"127.0.0.1"}));
    serve(foreign, {{"/login", {200, R"({"session":{}})"}}});
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(foreign.port()), "a", "b", 2, false);

    // A plain server that would accept the login: an HTTPS attempt fails on
    // it, and it sees no second, plain attempt.
    RawTcpServer plain([](RawConnection& c) {
        const std::string request = c.readUntil("\r\n\r\n", std::chrono::seconds(2));
        if (request.rfind("POST", 0) == 0)
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"session\":{}}");
    });
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(plain.port()), "a", "b", 3, false);

    ASSERT_TRUE(pumpUntil("calls == 3", std::chrono::seconds(20)));
    for (int n : {1, 2, 3})
        EXPECT_EQ(outcome(n), std::string("failed|") + UnknownError + "|-1") << n;
    EXPECT_TRUE(m_bodies.empty());
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(global("calls"), "3");
    EXPECT_EQ(plain.connections(), 1);
}

TEST_F(LoginOverHttp, ThePlainFlagChoosesHttpAndTheTraceMasksSecrets)
{
    HttpsTestServer server;
    serve(server, {{"/login", {200, R"({"session":{"sessionkey":"the-session-key"},"playdata":{}})"}}});
    auto login = std::make_shared<LoginHttp>();
    testing::internal::CaptureStdout();
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(server.port()), "a@b.c", "hunter2", 7, true);
    const bool arrived = pumpUntil("calls == 1");
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(outcome(7), R"(success|{"sessionkey":"the-session-key"}|{}|{})");
    EXPECT_EQ(login->lastAnswer().session, R"({"sessionkey":"the-session-key"})");
    EXPECT_NE(trace.find("======= LOG ======= \n-- REQUEST --\nPOST\n/login\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("HTTP status: Success (no error)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("password":"***")"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("the-session-key"), std::string::npos) << trace;
}

TEST(LoginHttpParse, KeepsTheTextsOfTheLastSuccessfulAnswer)
{
    LoginHttp login;
    EXPECT_TRUE(login.parseLoginResponse(R"({"session":"s1","playdata":{"worlds":{"a":1},"characters":[]}})"));
    EXPECT_FALSE(login.parseLoginResponse(R"({"errorMessage":"no"})"));
    EXPECT_FALSE(login.parseLoginResponse(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_FALSE(login.parseLoginResponse("{\"session\""));
    EXPECT_EQ(login.lastAnswer().session, "\"s1\"");
    EXPECT_EQ(login.lastAnswer().worlds, R"({"a":1})");
    EXPECT_EQ(login.lastAnswer().characters, "[]");
    // An answer that is not UTF-8 is no JSON.
    EXPECT_FALSE(login.parseLoginResponse("{\"session\":\"\xff\"}"));
    EXPECT_EQ(login.lastAnswer().session, "\"s1\"");
}
