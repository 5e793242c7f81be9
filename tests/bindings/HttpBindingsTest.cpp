/*
 * Drives the bound g_http and LoginHttp from Lua snippets and answers them from a raw TCP server
 * on the loopback address, so each test sees the request bytes and writes the response itself.
 * Calls made inside run() only start a request; its callback arrives while pumpUntil() polls
 * g_dispatcher, so a test reads result globals after a pump has seen them. The second test also
 * connects g_resources to finished downloads, which makes both globals part of the state a test
 * has to put back.
 */
#include <gtest/gtest.h>

#include "bindings/framework/FrameworkBindings.h"
#include "runtime/EventDispatcher.h"
#include "core/ResourceManager.h"
#include "support/LuaTestSupport.h"
#include "net/Http.h"
#include "support/RawTcpServer.h"
#include "support/Eventually.h"

#include <thread>

namespace {

class HttpBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerLoginHttpBindings();
        registerHttpBindings();
        g_http.init();
    }
    void TearDown() override
    {
        // g_http stops while the base fixture is still up, because scripts have stored their
        // callbacks in the Lua side of g_http.
        g_http.terminate();
        LuaTest::TearDown();
    }
    bool pumpUntil(const std::string& expression)
    {
        // The expression is evaluated afresh on each try, and "and true or false" turns nil or a
        // table into a plain boolean whose text can be compared. A script error counts as not yet.
        // Callbacks run inside the poll between tries.
        return testsupport::eventually(
            [&] { return run("done = (" + expression + ") and true or false") && global("done") == "true"; },
            std::chrono::seconds(10), [] { g_dispatcher.poll(); }, std::chrono::milliseconds(2));
    }
};

} // namespace

// The script API end to end: ids from the bound calls, the callbacks the
// scripts keep in g_http, and the login class reporting to EnterGame.
TEST_F(HttpBindings, ScriptsStartRequestsAndReceiveTheirCallbacks)
{
    // The body reports whether the custom header reached the wire: the script gives the name with
    // its colon and space, so name and value join to exactly the text searched for here.
    testsupport::RawTcpServer server([](testsupport::RawConnection& c) {
        const std::string request = c.readUntil("\r\n\r\n");
        const std::string body = request.find("X-Script: yes") != std::string::npos ? "with header" : "without";
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    // The URL is spliced into the Lua source between the raw literals. The login aims at port 1,
    // where this test starts no server, so it must end in loginFailed with its request number 42.
    ASSERT_TRUE(run(R"(
        g_http.onGet = function(id, url, err, body) got = { id = id, err = err, body = body } end
        g_http.addCustomHeader('X-Script: ', 'yes')
        g_http.setUserAgent('script agent')
        first = g_http.get(')" + url + R"(')
        rejected = g_http.post(')" + url + R"(', '')
        sent = g_http.wsSend(12345, 'nobody')
        canceled = g_http.wsClose(12345)
        login = LoginHttp.create('ignored', 1)
        EnterGame = { loginFailed = function(n, message, status) failed = { n = n, status = status } end }
        login:httpLogin('127.0.0.1', '/login', 1, 'a', 'b', 42, false)
    )")) << lastError;
    EXPECT_EQ(global("first"), "1");
    EXPECT_EQ(global("rejected"), "-1");
    // True does not mean that a socket was found: 12345 was never opened, and both calls still
    // answer true.
    EXPECT_EQ(global("sent"), "true");
    EXPECT_EQ(global("canceled"), "true");
    ASSERT_TRUE(pumpUntil("got ~= nil and failed ~= nil"));
    // global() reads plain globals by name, so the table fields are copied out first.
    ASSERT_TRUE(run("id, err, body, n, status = got.id, got.err, got.body, failed.n, failed.status"));
    EXPECT_EQ(global("id"), "1");
    EXPECT_EQ(global("err"), "");
    EXPECT_EQ(global("body"), "with header");
    EXPECT_EQ(global("n"), "42");
    EXPECT_EQ(global("status"), "-1");
}

// A download is data under "/downloads/": readable, never run as a script.
TEST_F(HttpBindings, ADownloadIsReadableButNeverRunsAsAScript)
{
    g_resources.setDownloadLookup([](const std::string& name) -> DownloadedFilePtr {
        auto result = g_http.getFile(name);
        if (!result)
            return nullptr;
        auto file = std::make_shared<DownloadedFile>();
        file->body = result->response;
        return file;
    });
    // Running this text would leave a global behind, which is how an execution would show.
    const std::string code = "ranDownloadedCode = true";
    testsupport::RawTcpServer server([&](testsupport::RawConnection& c) {
        c.readUntil("\r\n\r\n");
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(code.size()) + "\r\n\r\n" + code);
    });
    ASSERT_TRUE(run("g_http.onDownload = function(id, url, err) downloaded = err end\n"
                    "g_http.download('http://127.0.0.1:" + std::to_string(server.port()) + "/x.lua', '/evil.lua')"))
        << lastError;
    ASSERT_TRUE(pumpUntil("downloaded == ''"));
    EXPECT_TRUE(g_resources.fileExists("/downloads/evil.lua"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/evil.lua"), code);
    // pcall catches the refusal, so run() itself succeeds and the error text can be checked for
    // the path.
    EXPECT_TRUE(run("ok, why = pcall(dofile, '/downloads/evil.lua')")) << lastError;
    EXPECT_NE(global("why").find("/downloads/evil.lua"), std::string::npos) << global("why");
    EXPECT_EQ(global("ok"), "false");
    EXPECT_EQ(global("ranDownloadedCode"), "");
    // g_resources outlives the test, and the lookup would go on asking g_http after TearDown has
    // terminated it.
    g_resources.setDownloadLookup(nullptr);
}
