#include "support/ChildProcess.h"
#include "support/ClientProgram.h"
#include "support/Eventually.h"
#include "support/RawTcpServer.h"
#include "support/TempDir.h"
#include "support/XClient.h"
#include "support/XWindowLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::kClient;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// Asks the window of process `pid` to close, as a window manager does when
// the user clicks its close button. False when no such window is mapped.
bool requestWindowClose(int pid)
{
    const testsupport::XClient x;
    const unsigned long window = testsupport::topLevelWindowOfPid(x.display(), pid);
    if (window)
        x.requestClose(window);
    return window != 0;
}

} // namespace

TEST(Program, ClosingTheWindowEndsTheProgramWithStatusZero)
{
    TempDir dir;
    dir.write("init.lua", R"(g_app.onRun = function() g_logger.info("event: onRun") end)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.waitForOutput("event: onRun", 10s)) << client.output();
    ASSERT_TRUE(testsupport::eventually([&] { return requestWindowClose(client.pid()); }, 5s, {}, 100ms));
    ASSERT_TRUE(client.wait(10s)) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
}

TEST(Program, RunsInitLuaAndTheMainLoopUntilTheScriptsExit)
{
    TempDir dir;
    dir.write("init.lua", R"(
g_app.onRun = function() g_logger.info("event: onRun") end
g_app.onFps = function(fps) g_logger.info("event: onFps " .. fps) end
g_app.onTerminate = function() g_logger.info("event: onTerminate running=" .. tostring(g_app.isRunning())) end
exitLater = function() g_app.exit() end
g_dispatcher.scheduleEvent(exitLater, 3300)
)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 0) << out;
    EXPECT_EQ(count(out, "event: onRun"), 1u) << out;
    // About once a second over the three seconds of the loop.
    const size_t fpsCalls = count(out, "event: onFps ");
    EXPECT_GE(fpsCalls, 2u) << out;
    EXPECT_LE(fpsCalls, 4u) << out;
    EXPECT_EQ(count(out, "event: onTerminate"), 1u) << out;
    // The loop has ended (the window is hidden) when onTerminate runs.
    EXPECT_NE(out.find("event: onTerminate running=false"), std::string::npos) << out;
    EXPECT_LT(out.find("event: onRun"), out.find("event: onTerminate"));

    // The measured rate is near the default target of 60 frames a second in
    // some second of the run. The first second also holds the start-up (the
    // window, the context, the first shaders), which a busy machine can
    // stretch over most of it, and the second after a slow one may catch up a
    // frame or two, so no single second is singled out.
    const std::regex fpsLine("event: onFps (\\d+)");
    std::vector<int> rates;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), fpsLine); it != std::sregex_iterator(); ++it)
        rates.push_back(std::stoi((*it)[1]));
    EXPECT_TRUE(std::any_of(rates.begin(), rates.end(), [](int fps) { return fps > 20 && fps <= 62; })) << out;
}

TEST(Program, ExitDoesNotWaitForALoginOrARequestThatGetsNoAnswer)
{
    // Each starts a request to a server that accepts and never answers: the
    // login waits in its TLS handshake, the scripts' requests for their head
    // or their upgrade. Each would give up only after 30 s.
    const struct { const char* name; const char* start; } cases[] = {
        {"login", "login = LoginHttp.create()\n"
                  "login:httpLogin('127.0.0.1', '/login', PORT, 'a', 'b', 1, false)\n"},
        {"get", "g_http.get('http://127.0.0.1:PORT/', 30)\n"},
        {"post", "g_http.post('http://127.0.0.1:PORT/', 'data', 30)\n"},
        {"websocket", "g_http.ws('ws://127.0.0.1:PORT/', 30)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RawTcpServer silent([](testsupport::RawConnection& connection) { connection.readToEnd(30s); });
        std::string start = c.start;
        start.replace(start.find("PORT"), 4, std::to_string(silent.port()));
        TempDir dir;
        dir.write("init.lua", start + "exitLater = function() g_logger.info('event: exiting') g_app.exit() end\n"
                                      "g_dispatcher.scheduleEvent(exitLater, 500)\n");
        ChildProcess client(kClient, {}, dir.path());
        ASSERT_TRUE(client.waitForOutput("event: exiting", 20s)) << client.output();
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.wait(40s)) << client.output();
        // A client that waited would wait out the 30 s; a few seconds allow
        // a loaded machine to tear down the window and the GL context.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << client.output();
        EXPECT_EQ(client.exitStatus(), 0) << client.output();
        EXPECT_EQ(silent.connections(), 1);
    }
}

// The sound device opens once the first picture is on the screen, after the
// main loop has started; a script that plays a sound before then opens it
// there and then. Seen through the one line a device that cannot open logs.
TEST(Program, TheSoundDeviceOpensAfterTheFirstPictureUnlessAScriptPlaysBefore)
{
    setenv("ALSOFT_DRIVERS", "none-such", 1);
    const std::string noDevice = "unable to open audio device";
    struct Case
    {
        const char* name;
        const char* play;
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{"nothing plays", "", "event: onRun", nullptr},
                          Case{"init.lua plays", "g_sounds.play('/beep')", "event: before", "event: after"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("init.lua", std::string(R"(
g_app.onRun = function() g_logger.info("event: onRun") end
g_logger.info("event: before")
)") + c.play + R"(
g_logger.info("event: after")
exitLater = function() g_app.exit() end
g_dispatcher.scheduleEvent(exitLater, 1500)
)");
        ChildProcess client(kClient, {}, dir.path());
        ASSERT_TRUE(client.wait(20s)) << client.output();
        const std::string out = client.output();
        EXPECT_EQ(client.exitStatus(), 0) << out;
        EXPECT_EQ(count(out, noDevice), 1u) << out;
        EXPECT_LT(out.find(c.before), out.find(noDevice)) << out;
        if (c.after)
            EXPECT_LT(out.find(noDevice), out.find(c.after)) << out;
    }
}

TEST(Program, WithoutAWorkDirectoryEndsWithTheFatalLine)
{
    TempDir dir;
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.wait(10s));
    EXPECT_EQ(client.exitStatus(), 255);
    EXPECT_NE(client.output().find("FATAL ERROR: Unable to find work directory, the application cannot be initialized."),
              std::string::npos)
        << client.output();
}

TEST(Program, AnErrorInInitLuaEndsWithTwoLines)
{
    TempDir dir;
    dir.write("init.lua", "error('broken start')\n");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.wait(10s));
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 255) << out;
    EXPECT_NE(out.find("broken start"), std::string::npos) << out;
    EXPECT_NE(out.find("FATAL ERROR: Unable to run script init.lua!"), std::string::npos) << out;
    EXPECT_LT(out.find("broken start"), out.find("Unable to run script init.lua!"));
}

TEST(Program, TerminationSignalAsksTheScriptsAndTheyMayRefuse)
{
    TempDir dir;
    dir.write("init.lua", R"(
closeRequests = 0
g_app.onRun = function() g_logger.info("event: onRun") end
g_app.onClose = function()
  closeRequests = closeRequests + 1
  g_logger.info("event: onClose " .. closeRequests)
  exitLater = function() g_logger.info("event: still running") g_app.exit() end
  g_dispatcher.scheduleEvent(exitLater, 300)
  return true
end
)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.waitForOutput("event: onRun", 10s)) << client.output();
    client.signal(SIGTERM);
    ASSERT_TRUE(client.wait(10s)) << client.output();
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 0) << out;
    EXPECT_EQ(count(out, "event: onClose"), 1u) << out;
    EXPECT_NE(out.find("event: still running"), std::string::npos) << out;
}

TEST(Program, InterruptWithoutACloseHandlerExits)
{
    TempDir dir;
    dir.write("init.lua", R"(g_app.onRun = function() g_logger.info("event: onRun") end)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.waitForOutput("event: onRun", 10s)) << client.output();
    client.signal(SIGINT);
    ASSERT_TRUE(client.wait(10s)) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
}

TEST(Program, ACrashKeepsWhatWasPrintedAndAppendsItsReportToTheLogFile)
{
    TempDir dir;
    dir.write("init.lua", R"(
g_logger.setLogFile("client.log")
io.write("printed before the crash\n")
g_app.onRun = function() g_logger.info("event: onRun") end
)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.waitForOutput("event: onRun", 10s)) << client.output();
    client.signal(SIGSEGV);
    ASSERT_TRUE(client.wait(10s)) << client.output();
    const std::string out = client.output();
    EXPECT_NE(out.find("printed before the crash"), std::string::npos) << out;
    EXPECT_NE(out.find("== application crashed"), std::string::npos) << out;
    const std::string log = testsupport::readFile(dir.path() / "client.log");
    const size_t report = log.find("== application crashed");
    ASSERT_NE(report, std::string::npos) << log;
    EXPECT_LT(log.find("event: onRun"), report) << log;
    EXPECT_NE(log.find("Crash report saved to file ", report), std::string::npos) << log;
    EXPECT_NE(log.find("crashreport.log", report), std::string::npos) << log;
}

TEST(Program, ASecondSignalEndsTheProgramAtOnceWhateverTheScriptsDo)
{
    // The scripts refused the first request, or never got to answer it.
    const struct { const char* name; const char* script; const char* ready; int first, second; } cases[] = {
        {"refused", R"(
g_app.onRun = function() g_logger.info("event: onRun") end
g_app.onClose = function() g_logger.info("event: onClose") return true end
)", "event: onRun", SIGINT, SIGINT},
        {"stuck", "g_logger.info('event: looping')\nwhile true do end\n", "event: looping", SIGINT, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("init.lua", c.script);
        ChildProcess client(kClient, {}, dir.path());
        ASSERT_TRUE(client.waitForOutput(c.ready, 10s)) << client.output();
        client.signal(c.first);
        if (c.first == c.second) {
            // The same signal twice in a row could merge into one.
            ASSERT_TRUE(client.waitForOutput("event: onClose", 10s)) << client.output();
        }
        client.signal(c.second);
        ASSERT_TRUE(client.wait(10s)) << client.output();
        // The stuck script's two signals may reach their handlers in either
        // order; whichever came second names the status.
        const int status = client.exitStatus();
        EXPECT_TRUE(status == 128 + c.second || status == 128 + c.first) << status << client.output();
        EXPECT_NE(client.output().find("ERROR: Application::exitSignalHandler: a second termination signal"),
                  std::string::npos)
            << client.output();
    }
}

// A window where nothing changes rests its draw loop between passes, which
// would otherwise run five hundred times a second: an event that posts
// itself again, and so runs once a pass, counts the passes of a second.
TEST(Program, TheDrawLoopOfAStillWindowRestsBetweenItsPasses)
{
    TempDir dir;
    dir.write("init.lua", R"(
g_app.onRun = function()
  local passes, counting = 0, true
  local function countPass()
    if not counting then return end
    passes = passes + 1
    g_dispatcher.addEvent(countPass)
  end
  -- Past the first frame-rate measurement, after which the passes have their limit.
  startCounting = function() g_dispatcher.addEvent(countPass) end
  stopCounting = function()
    counting = false
    g_logger.info("passes: " .. passes)
    g_app.exit()
  end
  g_dispatcher.scheduleEvent(startCounting, 1500)
  g_dispatcher.scheduleEvent(stopCounting, 2500)
end
)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 0) << out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, std::regex("passes: ([0-9]+)"))) << out;
    const int passes = std::stoi(match[1]);
    EXPECT_GT(passes, 0) << out;
    EXPECT_LT(passes, 300) << out;
}

TEST(Program, StartupOptionsReachTheScripts)
{
    TempDir dir;
    dir.write("init.lua", R"(
g_logger.info("options=[" .. g_app.getStartupOptions() .. "] os=" .. g_app.getOs())
g_app.exit()
)");
    ChildProcess client(kClient, {"-mobile", "x y"}, dir.path());
    ASSERT_TRUE(client.wait(15s));
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 0) << out;
    EXPECT_NE(out.find("Startup options:  -mobile x y"), std::string::npos) << out;
    EXPECT_NE(out.find("options=[ -mobile x y] os=linux"), std::string::npos) << out;
}

TEST(Program, ScreenshotWritesAnOpaqueImageOfTheWindow)
{
    TempDir dir;
    dir.write("init.lua", R"(
g_resources.setWriteDir(g_resources.getWorkDir())
g_app.onRun = function()
  screenshotLater = function() g_app.doScreenshot("") end
  exitLater = function() g_app.exit() end
  g_dispatcher.scheduleEvent(screenshotLater, 400)
  g_dispatcher.scheduleEvent(exitLater, 1400)
end
)");
    ChildProcess client(kClient, {}, dir.path());
    ASSERT_TRUE(client.wait(20s)) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
    const auto shot = dir / "screenshot.png";
    ASSERT_TRUE(std::filesystem::exists(shot)) << client.output();

    // An independent reader says whether every pixel is opaque.
    const auto info = dir / "info.txt";
    const std::string command = "/usr/bin/convert " + shot.string() + " -format '%[opaque] %w' info: > " + info.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = testsupport::readFile(info);
    EXPECT_EQ(text.rfind("true ", 0), 0u) << text;
    EXPECT_NE(text, "true 0");
}

// The X server going away under a running client: the loss is logged once
// and the program ends as after an exit (the modules unloaded, the settings
// saved), with status 1 and no crash. The client runs on an X server of the
// test's own, which the test ends.
TEST(Program, ALostXServerEndsTheProgramInOrder)
{
    TempDir dir;
    ChildProcess xserver("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
                         dir.path());
    ASSERT_TRUE(xserver.started());
    // The server names its display once it accepts connections.
    const std::regex displayLine("(^|\n)(\\d+)\n");
    std::smatch number;
    std::string announced;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            announced = xserver.output();
            return std::regex_search(announced, number, displayLine);
        },
        20s, {}, 20ms))
        << announced;
    const std::string display = ":" + number[2].str();

    dir.write("modules/probe/probe.zamod", "Module\n  name: probe\n  autoload: true\n"
                                           "  @onUnload: g_logger.info('event: unloaded')\n");
    dir.write("init.lua", R"(
g_resources.setWriteDir(g_resources.getWorkDir())
g_configs.loadSettings("/settings.zaml")
g_configs.getSettings():setValue("kept", "yes")
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
g_modules.discoverModules()
g_modules.autoLoadModules(9999)
g_app.onRun = function() g_logger.info("event: onRun") end
)");
    const std::string ownDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    ChildProcess client(kClient, {}, dir.path());
    setenv("DISPLAY", ownDisplay.c_str(), 1);
    ASSERT_TRUE(client.waitForOutput("event: onRun", 10s)) << client.output();

    xserver.signal(SIGTERM);
    ASSERT_TRUE(xserver.wait(10s));
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 1) << out;
    EXPECT_EQ(count(out, "the connection to the X server was lost (display \"" + display + "\")"), 1u) << out;
    EXPECT_NE(out.find("event: unloaded"), std::string::npos) << out;
    EXPECT_EQ(out.find("application crashed"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "crashreport.log")) << out;
    EXPECT_NE(testsupport::readFile(dir / "settings.zaml").find("kept: yes"), std::string::npos) << out;
}
