/*
 * Runs the real client as a child process in a temporary directory and lets its init.lua do the
 * checking. The script cannot reach the test framework, so results cross over as log lines, the
 * exit status and a settings file. A failed check is logged and counted, and the script goes on.
 * Checks that need the event loop, on the log callback, the delay and the cycle, wait for the last
 * event, which logs success only if nothing failed and then ends the client.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/ClientProgram.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using testsupport::kClient;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

// The scripts check what they get and report every failed check; the last
// event reports success and exits.
constexpr const char* kHostInitLua = R"lua(
local function check(ok, what)
  if not ok then
    failures = (failures or 0) + 1
    g_logger.error("host check failed: " .. what)
  end
end

-- a delay asked for at start-up counts from the clock's snapshot, which is
-- read just before this script runs, not left at the program's start; the
-- snapshot may be a few milliseconds older than the asking (the script is
-- compiled in between), so the delay is measured from it
check(g_clock.micros() > 0, "the clock's snapshot was read before init.lua")
local askedAt = g_clock.millis()
measureDelay = function()
  delayed = g_clock.realMillis() - askedAt
end
g_dispatcher.scheduleEvent(measureDelay, 100)

check(g_resources.addSearchPath(g_resources.getWorkDir() .. "/data", true), "mount data")
check(g_resources.getSearchPaths()[1] == g_resources.getWorkDir() .. "/data", "search path first")
check(g_resources.setWriteDir(g_resources.getWorkDir() .. "/write", false), "write dir")

-- modules: B depends on A, A has the lower auto-load priority
order = {}
g_modules.discoverModules()
check(g_modules.getModule("modA") ~= nil and g_modules.getModule("modB") ~= nil, "discovered")
g_modules.autoLoadModules(100)
check(order[1] == "A" and order[2] == "B", "load order " .. table.concat(order, ","))
check(currentInB == "modB", "current module in B: " .. tostring(currentInB))
check(g_modules.getCurrentModule() == nil, "no current module after loading")
check(g_modules.getModule("modB"):isLoaded(), "B loaded")

-- the game layer's API is installed before this script runs, over the
-- game configuration and the thing-type manager the client started
check(g_gameConfig.getSpriteSize() == 32, "game configuration")
check(#g_things.getThingTypes(0) == 1 and g_things.getThingType(0, 0):getCategory() == 4, "null thing type")
check(ThingType.create():getClassName() == "ThingType", "ThingType class")
check(g_things.isDatLoaded() == false and g_sprites.isLoaded() == false, "nothing loaded")

-- settings documents
local cfg = g_configs.create("/settings.zaml")
check(cfg:getClassName() == "Config", "a Config object")
cfg:setValue("volume", "7")
cfg:setList("names", { "ann", "bob" })
check(cfg:save(), "saved")
check(g_configs.unload("/settings.zaml"), "unloaded")
local again = g_configs.load("/settings.zaml")
check(again ~= nil and again:getValue("volume") == "7", "value read back")
local names = again and again:getList("names") or {}
check(names[1] == "ann" and names[2] == "bob" and #names == 2, "list read back")

-- crypt
local secret = g_crypt.encrypt("my secret")
check(secret ~= "" and secret ~= "my secret", "encrypted")
check(g_crypt.decrypt(secret) == "my secret", "decrypted")

-- helpers
local cases = {
  { recttostring(torect("10 20 30 40")), "10 20 30 40" },
  { colortostring({ r = 255, g = 0, b = 0, a = 255 }), "#ff0000ff" },
  { iptostring(16777343), "127.0.0.1" },
  { stringtoip("192.168.1.10"), 167880896 },
  { #listSubnetAddresses(stringtoip("192.168.1.77"), 24), 254 },
  { listSubnetAddresses(stringtoip("192.168.1.77"), 24)[1], stringtoip("192.168.1.1") },
  { listSubnetAddresses(stringtoip("10.0.0.0"), 31)[1], stringtoip("10.0.0.1") },
  { #listSubnetAddresses(stringtoip("10.0.0.0"), 31), 1 },
  { listSubnetAddresses(stringtoip("192.168.1.0"), 32)[1], stringtoip("192.168.1.0") },
  { ucwords("hello  big wORLD"), "Hello  Big WORLD" },
  { regexMatch("a1b22", "([a-z])([0-9]+)")[2][3], "22" },
}
for i, case in ipairs(cases) do
  check(case[1] == case[2], "helper case " .. i .. ": " .. tostring(case[1]))
end

-- resources
local listed = g_resources.listDirectoryFiles("/list", false, false, false)
check(table.concat(listed, ",") == "a.txt,b.txt,c.txt", "sorted listing " .. table.concat(listed, ","))
local sums = g_resources.filesChecksums()
check(sums["/list/a.txt"] ~= nil and sums["/list/a.txt"] == g_resources.fileChecksum("/list/a.txt"), "checksums")

-- the log callback gets its lines at the next pass
onLog = function(level, text, time)
  if text == "host: ping" then gotPing = level == 2 and time > 0 end
end
g_logger.setOnLog(onLog)
g_logger.info("host: ping")
check(gotPing == nil, "log callback waits for the next pass")

-- a cycle event runs three times, then cancels itself
runs = 0
tick = function()
  runs = runs + 1
  if runs == 3 then cycle:cancel() end
end
cycle = g_dispatcher.cycleEvent(tick, 10)

-- Due times count from the clock snapshot of start-up, and a late cycle
-- catches up one run per pass: on a loaded machine the first pass can come
-- after the whole 400 ms, with only one run behind it. So the end waits, for
-- 20 s at most, until the cycle has canceled itself, and looks again 100 ms
-- later, ten periods on, so that a run after the cancel would be seen.
local deadline = g_clock.realMillis() + 20000
local function report()
  check(gotPing == true, "log line received")
  check(delayed ~= nil and delayed >= 99, "start-up delay of 100 ms ran after " .. tostring(delayed) .. " ms")
  check(runs == 3 and cycle:cyclesExecuted() == 3 and cycle:isCanceled(), "cycle ran " .. runs .. " times")
  if not failures then g_logger.info("host: all checks passed") end
  g_app.exit()
end
finish = function()
  if (not cycle:isCanceled() or gotPing == nil) and g_clock.realMillis() < deadline then
    g_dispatcher.scheduleEvent(finish, 20)
    return
  end
  g_dispatcher.scheduleEvent(report, 100)
end
g_dispatcher.scheduleEvent(finish, 400)
)lua";

} // namespace

// The directory is laid out to suit the script. It mounts data as a search path, so
// data/list/a.txt is "/list/a.txt" to it, and it makes write the write directory, where
// "/settings.zaml" ends up. Renaming any of these means changing the script too.
TEST(ScriptHost, TheClientRunsModulesSettingsEventsAndHelpersFromItsScripts)
{
    // Declared before the child process, so it is destroyed after it and the files outlast the
    // client.
    TempDir dir;
    dir.write("init.lua", kHostInitLua);
    // Both priorities lie below the 100 passed to autoLoadModules(), and the lower one loads
    // first. The handler adds to the global table order, which init.lua creates before it
    // discovers the modules.
    dir.write("data/modA/modA.zamod",
              "Module\n  name: modA\n  autoload: true\n  autoload-priority: 1\n"
              "  @onLoad: |\n    table.insert(order, 'A')\n");
    // The dependency and the higher priority both put modB second. The handler stores the current
    // module's name while it runs, because init.lua expects getCurrentModule() to be nil once
    // loading is over.
    dir.write("data/modB/modB.zamod",
              "Module\n  name: modB\n  autoload: true\n  autoload-priority: 2\n  dependencies: [modA]\n"
              "  @onLoad: |\n    table.insert(order, 'B')\n    currentInB = g_modules.getCurrentModule():getName()\n");
    // Written out of alphabetical order, so that the listing a.txt,b.txt,c.txt the script expects
    // cannot simply be the order of creation.
    dir.write("data/list/c.txt", "c");
    dir.write("data/list/a.txt", "a");
    dir.write("data/list/b.txt", "b");
    // Has to exist before the client starts, as the script checks that setWriteDir() succeeds on
    // it.
    std::filesystem::create_directories(dir / "write");

    ChildProcess client(kClient, {}, dir.path());
    // Must stay longer than the script's own limit. The script stops waiting for its cycle after
    // 20 s and reports 100 ms later, so a stuck cycle shows up as a named failed check and not as
    // a bare timeout here.
    ASSERT_TRUE(client.wait(30s)) << client.output();
    const std::string out = client.output();
    // A zero status is not enough, since the script also calls g_app.exit() after failed checks;
    // the success line below shows that the final report was reached with none counted.
    EXPECT_EQ(client.exitStatus(), 0) << out;
    EXPECT_NE(out.find("host: all checks passed"), std::string::npos) << out;
    EXPECT_EQ(out.find("host check failed"), std::string::npos) << out;
    // The script has read its values back through g_configs; reading the file from outside shows
    // that save() put it in the write directory on disk.
    const std::string settings = testsupport::readFile(dir / "write/settings.zaml");
    EXPECT_NE(settings.find("volume"), std::string::npos) << settings;
}
