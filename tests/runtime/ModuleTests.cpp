// Modules: discovery, auto-loading by priority, dependencies, sandboxes,
// unloading, reloading and live reload, over a real Lua state and PhysFS.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <lua.hpp>

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "runtime/ModuleManager.h"
#include "core/ResourceManager.h"
#include "lua/luabinder.h"
#include "support/LuaTestSupport.h"
#include "support/Eventually.h"

namespace {

// The lines the logger kept since this object was made.
std::vector<std::string> logLinesSince(const std::string& marker)
{
    std::vector<std::string> all;
    // The callback holds a reference to the local vector, so it must be detached before this
    // function returns. Otherwise a later log line would write into a dead object. fireOldMessages
    // replays the kept lines through it.
    g_logger.setOnLog([&all](Fw::LogLevel, std::string_view message, int64_t) { all.emplace_back(message); });
    g_logger.fireOldMessages();
    g_logger.setOnLog(nullptr);
    std::vector<std::string> result;
    // Every line equal to the marker empties the result, so what remains is the text after its
    // last occurrence. If the marker is absent, all kept lines are returned.
    for (const std::string& line : all) {
        if (line == marker)
            result.clear();
        else
            result.push_back(line);
    }
    return result;
}

// Builds the text of a module description. The body is appended as it is, so its lines must bring
// their own two-space indent and line end to count as children of Module: "plain" with "
// autoload: true\n" gives "Module\n  name: plain\n  autoload: true\n".
std::string description(const std::string& name, const std::string& body)
{
    return "Module\n  name: " + name + "\n" + body;
}

} // namespace

// Gives each test a Lua state whose scripts report back through record and recordCurrent. Tests
// write modules into m_dir, discover and load them, then compare the recorded events in exact
// order, so a missing, extra or misplaced script run fails the comparison.
class Modules : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_luaInterface.declareClass<Module>();
        g_luaInterface.addGlobalFunction("record", [this](const std::string& what) { events.push_back(what); });
        g_luaInterface.addGlobalFunction("recordCurrent", [this] {
            // The current module may be null, which is recorded as "current:none".
            const ModulePtr current = g_modules.getCurrentModule();
            events.push_back("current:" + (current ? current->getName() : std::string("none")));
        });
    }

    void TearDown() override
    {
        // Modules go before the base fixture is torn down, the reverse of the order in SetUp.
        g_modules.clear();
        LuaTest::TearDown();
    }

    // B depends on A (and loads first by priority); C is sandboxed.
    void writeTree()
    {
        m_dir.write("modA/modA.zamod", description("modA",
            "  autoload: true\n  autoload-priority: 10\n  scripts: [a]\n"
            "  @onLoad: |\n    record('A:onLoad')\n  @onUnload: |\n    record('A:onUnload')\n"));
        m_dir.write("modA/a.lua", "record('A') aValue = 'from A'");
        m_dir.write("modB/modB.zamod", description("modB",
            "  autoload: true\n  autoload-priority: 5\n  dependencies: [modA]\n  scripts: [b.lua]\n"
            "  @onUnload: |\n    record('B:onUnload')\n"));
        m_dir.write("modB/b.lua", "record('B')");
        // modB does not list this script, so loading modB never runs it. It is there for a module
        // that names it by its absolute path.
        m_dir.write("modB/current.lua", "recordCurrent()");
        m_dir.write("modC/modC.zamod", description("modC",
            "  autoload: true\n  autoload-priority: 30\n  sandboxed: true\n  scripts: [c]\n"
            "  @onLoad: |\n    record('C:onLoad:' .. cValue)\n  @onUnload: |\n    record('C:onUnload')\n"));
        // helper is local, but cValue is assigned as a global of the script's environment, which
        // is the sandbox. aValue was set by modA outside the sandbox, so reading it shows that a
        // sandboxed script still sees the real globals.
        m_dir.write("modC/c.lua",
            "local helper = require('helper') cValue = helper.value record('C:' .. cValue .. ':' .. aValue)");
        m_dir.write("modC/helper.lua", "helperRan = true return { value = 'helped' }");
        // Two decoys with well-formed descriptions, one directly in the root and one two
        // directories down, so that nothing but their depth can keep them from being discovered.
        m_dir.write("notamodule.zamod", description("rootLevel", ""));
        m_dir.write("deep/er/modD.zamod", description("tooDeep", ""));
    }

    std::string globalText(const char* name)
    {
        // Both branches take the value off the stack again: nil by the explicit pop, anything else
        // by popAsString. An unset global and the string "nil" give the same result.
        lua_getglobal(L, name);
        return lua_isnil(L, -1) ? (lua_pop(L, 1), std::string("nil")) : g_luaInterface.popAsString();
    }

    std::string sandboxField(const ModulePtr& module, const char* field)
    {
        // getSandbox leaves the sandbox table on the stack and getfield puts the value above it,
        // hence the two pops at the end. As a sandbox also reaches the globals, a value found here
        // proves isolation only together with a globalText check that finds nil.
        module->getSandbox(&g_luaInterface);
        lua_getfield(L, -1, field);
        // Booleans are spelled out by hand because Lua's own string conversion covers strings and
        // numbers only.
        std::string value = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                             : g_luaInterface.readString(-1);
        lua_pop(L, 2);
        return value;
    }

    // What the scripts and hooks recorded, in the order they ran. Tests clear it to leave out the
    // initial loading.
    std::vector<std::string> events;
};

TEST_F(Modules, DiscoveryFindsDescriptionsOneLevelBelowTheRoot)
{
    writeTree();
    g_modules.discoverModules();
    EXPECT_TRUE(g_modules.getModule("modA"));
    EXPECT_TRUE(g_modules.getModule("modB"));
    EXPECT_TRUE(g_modules.getModule("modC"));
    EXPECT_FALSE(g_modules.getModule("rootLevel"));
    EXPECT_FALSE(g_modules.getModule("tooDeep"));
    const ModulePtr a = g_modules.getModule("modA");
    // modA sets neither an author nor a reload option, so these two are the defaults. Its script
    // entry "a" is resolved against the description's directory and kept without an extension.
    EXPECT_EQ(a->getAuthor(), "none");
    EXPECT_TRUE(a->isReloadble());
    EXPECT_EQ(a->getScripts(), (std::vector<std::string>{ "/modA/a" }));
}

TEST_F(Modules, AutoLoadFollowsPriorityDependenciesAndSandboxes)
{
    writeTree();
    g_modules.discoverModules();
    g_modules.autoLoadModules(9999);
    // Lower numbers load first. modB (5) is picked before modA (10), but its dependency pulls modA
    // in, giving "A", "A:onLoad", "B". modC (30) comes last and can therefore read aValue without
    // declaring a dependency.
    EXPECT_EQ(events, (std::vector<std::string>{ "A", "A:onLoad", "B", "C:helped:from A", "C:onLoad:helped" }));

    // C's globals stay in its sandbox, also for the file it required.
    const ModulePtr c = g_modules.getModule("modC");
    EXPECT_EQ(globalText("cValue"), "nil");
    EXPECT_EQ(globalText("helperRan"), "nil");
    EXPECT_EQ(sandboxField(c, "cValue"), "helped");
    EXPECT_EQ(sandboxField(c, "helperRan"), "true");
    EXPECT_EQ(globalText("aValue"), "from A");

    // require of a loaded module's name gives its sandbox.
    ASSERT_EQ(luaL_dostring(g_luaInterface.getLuaState(), "sameSandbox = tostring(require('modC').cValue)"), 0);
    EXPECT_EQ(globalText("sameSandbox"), "helped");

    // Loaded modules sit in front, most recently loaded first.
    const auto modules = g_modules.getModules();
    // An assertion rather than an expectation, since the three lookups below would run past the
    // end of a shorter list.
    ASSERT_GE(modules.size(), 3u);
    EXPECT_EQ(modules[0]->getName(), "modC");
    EXPECT_EQ(modules[1]->getName(), "modB");
    EXPECT_EQ(modules[2]->getName(), "modA");
    EXPECT_FALSE(g_modules.getCurrentModule());
}

TEST_F(Modules, ReloadUnloadsDependentsFirstAndLoadsDependenciesFirst)
{
    writeTree();
    g_modules.discoverModules();
    g_modules.autoLoadModules(9999);
    events.clear();
    g_modules.reloadModules();
    // Three unloads, then the same five entries as a first auto-load. modB goes before modA
    // because it depends on it, and on the way back modA comes first for the same reason.
    EXPECT_EQ(events, (std::vector<std::string>{ "C:onUnload", "B:onUnload", "A:onUnload", "A", "A:onLoad", "B",
                                                 "C:helped:from A", "C:onLoad:helped" }));
    EXPECT_TRUE(g_modules.getModule("modC")->isLoaded());
}

TEST_F(Modules, UnloadEmptiesTheSandboxAndForgetsThePackage)
{
    writeTree();
    g_modules.discoverModules();
    g_modules.autoLoadModules(9999);
    const ModulePtr c = g_modules.getModule("modC");
    const ModulePtr a = g_modules.getModule("modA");
    // modB is loaded and names modA as a dependency, while nothing depends on modC.
    EXPECT_FALSE(a->canUnload()); // B still depends on it
    EXPECT_TRUE(c->canUnload());
    c->unload();
    EXPECT_FALSE(c->isLoaded());
    // The handle outlives the unload, so the emptied sandbox can still be inspected.
    EXPECT_EQ(sandboxField(c, "cValue"), "nil");
    ASSERT_EQ(luaL_dostring(g_luaInterface.getLuaState(), "stillLoaded = tostring(package.loaded.modC)"), 0);
    EXPECT_EQ(globalText("stillLoaded"), "nil");
    // Unloaded modules move to the back of the list, behind the loaded ones.
    EXPECT_EQ(g_modules.getModules().back(), c);
}

TEST_F(Modules, AutoLoadStopsAtThePriorityBound)
{
    // No priority is given here. The module stays unloaded at a bound of 9998 and loads at 9999,
    // so a missing priority counts as 9999 and the bound itself is included.
    m_dir.write("p/p.zamod", description("plain", "  autoload: true\n  scripts: [p]\n"));
    m_dir.write("p/p.lua", "record('plain')");
    m_dir.write("q/q.zamod", description("manual", "  scripts: [q]\n"));
    m_dir.write("q/q.lua", "record('manual')");
    g_modules.discoverModules();
    g_modules.autoLoadModules(9998);
    EXPECT_TRUE(events.empty());
    g_modules.autoLoadModules(9999);
    EXPECT_EQ(events, (std::vector<std::string>{ "plain" }));
    EXPECT_FALSE(g_modules.getModule("manual")->isLoaded());
}

TEST_F(Modules, DevicesThatDoNotMatchKeepTheModuleUnloadedWithoutFailing)
{
    m_dir.write("m/m.zamod", description("mobileOnly", "  devices: [mobile:android]\n  scripts: [m]\n"));
    m_dir.write("m/m.lua", "record('mobile')");
    m_dir.write("n/n.zamod", description("anyDevice", "  devices: [toaster]\n  scripts: [n]\n"));
    m_dir.write("n/n.lua", "record('any')");
    g_modules.discoverModules();
    // load() returns true for a module skipped because of its device, so callers who need it
    // running must ask isLoaded(). The unknown device name "toaster", in contrast, restricts
    // nothing and its script runs.
    EXPECT_TRUE(g_modules.getModule("mobileOnly")->load());
    EXPECT_FALSE(g_modules.getModule("mobileOnly")->isLoaded());
    EXPECT_TRUE(g_modules.getModule("anyDevice")->load());
    EXPECT_EQ(events, (std::vector<std::string>{ "any" }));
}

TEST_F(Modules, ScriptEntriesWithStarsAndExtensions)
{
    // Four entries become five scripts. "x" and "x.lua" both give /s/x, the star descends into sub
    // and skips notes.txt, and the absolute entry names /s/lib/one a second time. Duplicates are
    // kept.
    m_dir.write("s/s.zamod", description("scripts", "  scripts: [x, x.lua, lib/*, /s/lib/one]\n"));
    m_dir.write("s/x.lua", "");
    m_dir.write("s/lib/one.lua", "");
    m_dir.write("s/lib/sub/two.lua", "");
    m_dir.write("s/lib/notes.txt", "");
    g_modules.discoverModules();
    EXPECT_EQ(g_modules.getModule("scripts")->getScripts(),
              (std::vector<std::string>{ "/s/x", "/s/x", "/s/lib/one", "/s/lib/sub/two", "/s/lib/one" }));
}

TEST_F(Modules, DependencyErrorsAreReported)
{
    m_dir.write("self/self.zamod", description("self", "  dependencies: [self]\n"));
    m_dir.write("miss/miss.zamod", description("miss", "  dependencies: [nowhere]\n"));
    // X and Y form a cycle, and W points into it from outside.
    m_dir.write("x/x.zamod", description("X", "  dependencies: [Y]\n"));
    m_dir.write("y/y.zamod", description("Y", "  dependencies: [X]\n"));
    m_dir.write("w/w.zamod", description("W", "  dependencies: [Y]\n"));
    // These two fail during discovery, before any load: one has an autoload value that is not a
    // boolean, the other has no name.
    m_dir.write("bad/bad.zamod", "Module\n  name: bad\n  autoload: maybe\n");
    m_dir.write("broken/broken.zamod", "Module\n  scripts: [a]\n");
    const std::string marker = "modules-dependency-errors";
    g_logger.info(marker);
    g_modules.discoverModules();
    EXPECT_FALSE(g_modules.getModule("self")->load());
    EXPECT_FALSE(g_modules.getModule("miss")->load());
    EXPECT_FALSE(g_modules.getModule("X")->load());
    // W depends on a cycle it is not part of: the search stops, Y's own load fails.
    EXPECT_FALSE(g_modules.getModule("W")->load());
    // A failed load must leave no entry in package.loaded, or a later require would return it as
    // if the module were there.
    ASSERT_EQ(luaL_dostring(g_luaInterface.getLuaState(), "selfLoaded = tostring(package.loaded.self)"), 0);
    EXPECT_EQ(globalText("selfLoaded"), "nil");
    const auto lines = logLinesSince(marker);
    const auto has = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("ERROR: Unable to load module 'self': cannot depend on itself"));
    EXPECT_TRUE(has("ERROR: Unable to load module 'miss': dependency 'nowhere' was not found"));
    // X is reached again through Y, so X reports the recursion itself. W is never reached again
    // from Y, so it reports only that Y failed.
    EXPECT_TRUE(has("ERROR: Unable to load module 'X': dependency 'Y' is recursively depending on itself"));
    EXPECT_TRUE(has("ERROR: Unable to load module 'W': dependency 'Y' has failed to load"));
    EXPECT_TRUE(has("ERROR: Unable to discover module from file '/bad/bad.zamod': "));
    EXPECT_TRUE(has("ERROR: Unable to discover module from file '/broken/broken.zamod': "));
}

TEST_F(Modules, AFailingScriptLeavesTheModuleUnloaded)
{
    // Sandboxed on purpose: the script then runs with a replaced environment, which has to be put
    // back even when the script raises an error.
    m_dir.write("f/f.zamod", description("failing", "  sandboxed: true\n  scripts: [f]\n"));
    m_dir.write("f/f.lua", "error('script broke')");
    g_modules.discoverModules();
    EXPECT_FALSE(g_modules.getModule("failing")->load());
    EXPECT_FALSE(g_modules.getModule("failing")->isLoaded());
    // The thread environment is the global one again.
    ASSERT_EQ(luaL_dostring(g_luaInterface.getLuaState(), "afterFailure = 1"), 0);
    EXPECT_EQ(globalText("afterFailure"), "1");
    // Catches an error message or environment table left on the Lua stack by the failed load.
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(Modules, ATouchedFileReloadsItsModule)
{
    writeTree();
    g_modules.discoverModules();
    g_modules.autoLoadModules(9999);
    g_modules.enableAutoReload();
    events.clear();

    const auto file = m_dir.path() / "modB" / "b.lua";
    // Moves the time ten seconds past the file's own, so the change shows even where the file
    // system stores coarse timestamps.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));

    // Tries for up to ten seconds, 20 ms apart. Each round updates the clock before polling the
    // dispatcher, so that due events are seen as due. The result is not checked here: after a
    // timeout the comparison below fails instead.
    testsupport::eventually([&] { return std::find(events.begin(), events.end(), "B") != events.end(); },
                            std::chrono::seconds(10), [] {
                                g_clock.update();
                                g_dispatcher.poll();
                            }, std::chrono::milliseconds(20));
    // modA is absent because reloading modB leaves its dependency alone.
    EXPECT_EQ(events, (std::vector<std::string>{ "B:onUnload", "B" }));
    EXPECT_TRUE(g_modules.isAutoReloadEnabled());
}

TEST_F(Modules, TheCurrentModuleIsTheOneLoadingEvenAfterADependencyLoaded)
{
    writeTree();
    // Runs modB's spare script by absolute path without loading modB. Loading modA first makes it
    // the current module for a while, and the script then shows that modE became current again.
    m_dir.write("modE/modE.zamod", description("modE", "  dependencies: [modA]\n  scripts: [/modB/current]\n"));
    g_modules.discoverModules();
    events.clear();
    EXPECT_TRUE(g_modules.getModule("modE")->load());
    EXPECT_EQ(events, (std::vector<std::string>{ "A", "A:onLoad", "current:modE" }));
    EXPECT_FALSE(g_modules.getCurrentModule());
}

TEST_F(Modules, UnloadErrorsAndMissingLoadLaterModulesAreLoggedWithoutStopping)
{
    // "ghost" does not exist and stands before "v", so recording "v" shows that the missing entry
    // does not end the loop.
    m_dir.write("u/u.zamod", description("u", "  load-later: [ghost, v]\n  @onUnload: |\n    error('unload broke')\n"));
    m_dir.write("v/v.zamod", description("v", "  scripts: [v]\n"));
    m_dir.write("v/v.lua", "record('v')");
    const std::string marker = "modules-unload-errors";
    g_logger.info(marker);
    g_modules.discoverModules();
    const ModulePtr u = g_modules.getModule("u");
    EXPECT_TRUE(u->load());
    EXPECT_EQ(events, (std::vector<std::string>{ "v" }));
    u->unload();
    // The hook's error is logged, yet the module still counts as unloaded.
    EXPECT_FALSE(u->isLoaded());
    const auto lines = logLinesSince(marker);
    const auto has = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("ERROR: Unable to find module 'ghost' required by 'u'"));
    EXPECT_TRUE(has("ERROR: Unable to unload module 'u': "));
}

TEST_F(Modules, EnsuringAModuleThatCannotLoadIsFatal)
{
    // The call runs in a child process, so its exit does not end the test program. The text is
    // matched against what the child writes to its error stream.
    EXPECT_EXIT(g_modules.ensureModuleLoaded("nowhere"), ::testing::ExitedWithCode(255), "Unable to load 'nowhere' module");
}
