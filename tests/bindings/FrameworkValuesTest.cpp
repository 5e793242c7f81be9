/*
 * Runs Lua chunks against the framework bindings and checks how values cross between Lua and C++,
 * along with the errors raised when they can't. The fixture gives g_configs fresh settings, which
 * the chunks reach through getSettings(). Most assertions sit inside the chunks; error texts are
 * left in Lua globals and compared from C++. Callbacks run in g_dispatcher.poll(), so the tests of
 * events and logging poll before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/FrameworkLuaTest.h"
#include "runtime/ConfigManager.h"
#include "runtime/EventDispatcher.h"
#include "runtime/Module.h"
#include "core/ResourceManager.h"
#include "core/Crypt.h"
#include "support/TempDir.h"

namespace {

class FrameworkValues : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        // A new Config for each test, so that keys set by one are not found by another.
        g_configs.setSettings(std::make_shared<Config>());
    }
    void TearDown() override
    {
        // g_configs is shared between tests, so the settings are let go before the base class
        // tears down.
        g_configs.setSettings(nullptr);
        FrameworkLuaTest::TearDown();
    }

    // Casts the value a chunk returns.
    template<typename T>
    bool castResult(std::string_view chunk, T& out)
    {
        // The call takes no arguments and leaves one result on top of the stack, where the cast
        // reads it as index -1.
        g_luaInterface.loadBuffer(chunk, "=test");
        g_luaInterface.protectedCall(0, 1);
        const bool ok = luavalue_cast(-1, out);
        // Clears the stack whether or not the cast succeeded, so the next chunk starts from an
        // empty one.
        lua_settop(L, 0);
        return ok;
    }
};

} // namespace

TEST_F(FrameworkValues, ListsOfTextAreReadFromTheValuesOfATable)
{
    // A boolean has no text form but keeps its place as an empty entry, so the list still has
    // three. Setting an empty list removes the key. In the last call both the object (42) and the
    // node (nil) are wrong, which shows which one is converted first.
    expectRuns(R"lua(
        local cfg = g_configs.getSettings()
        cfg:setList("mixed", { 12, true, "text" })
        local list = cfg:getList("mixed")
        assert(#list == 3 and list[1] == "12" and list[2] == "" and list[3] == "text")
        cfg:setList("mixed", {})
        assert(not cfg:exists("mixed"))
        assert(#cfg:getList("mixed") == 0)
        ok, err = pcall(cfg.setList, cfg, "key", nil)
        assert(not ok)
        okNode, errNode = pcall(Config.setNode, 42, "key", nil)
        assert(not okNode)
    )lua");
    // The compared text stops before the element type, whose spelling depends on the standard
    // library.
    EXPECT_TRUE(luatest::contains(global("err"), "attempt to cast a 'nil' lua value to 'std::vector<")) << global("err");
    // The node is converted first: the error names it, not the object.
    EXPECT_TRUE(luatest::contains(global("errNode"), "attempt to cast a 'nil' lua value to 'std::shared_ptr<ZAMLNode>'"))
        << global("errNode");
}

TEST_F(FrameworkValues, SetsAndMapsOfTextFollowTheirTables)
{
    std::set<std::string> set;
    // The doubled 'b' collapses and the number 10 becomes text. The set sorts as text, which puts
    // "10" before the letters.
    ASSERT_TRUE(castResult("return { 'b', 'a', 'b', 10 }", set));
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{ "10", "a", "b" }));
    EXPECT_FALSE(castResult("return 'not a table'", set));

    std::map<std::string, std::string> map;
    // Number keys become text as well: [7] arrives as "7".
    ASSERT_TRUE(castResult("return { name = 'x', [7] = 'seven' }", map));
    EXPECT_EQ(map, (std::map<std::string, std::string>{ { "name", "x" }, { "7", "seven" } }));

    // Pushed maps are tables keyed by the texts; an empty map is an empty table.
    expectRuns(R"lua(
        assert(g_resources.createArchive({ a = "1", [2] = "b" }) == "")
        local none = g_resources.decompressArchive("anything")
        assert(type(none) == "table" and next(none) == nil)
        local paths = g_resources.getSearchPaths()
        assert(type(paths) == "table" and #paths >= 1)
    )lua");
}

TEST_F(FrameworkValues, ObjectsOfAnotherClassArriveEmpty)
{
    // A Module is a valid object of the wrong class: given to a Config method it arrives as nil,
    // while its own methods keep working.
    luavalue_push(std::make_shared<Module>("probe"));
    lua_setglobal(L, "module");
    expectRuns(R"lua(
        ok, err = pcall(Config.getValue, module, "key")
        assert(not ok)
        assert(module:getName() == "probe")
        assert(g_configs.getSettings():getClassName() == "Config")
    )lua");
    EXPECT_TRUE(luatest::contains(global("err"), "failed to call a member function because the passed object is nil"));
}

TEST_F(FrameworkValues, EventCallbacksAreHeldWeakly)
{
    // The first scheduled function has no reference besides the weak one the event holds, so the
    // collection frees it. failing and kept are globals, which keeps them alive until the polls.
    // An event made with nil has no callback and still counts as executed.
    expectRuns(R"lua(
        empty = g_dispatcher.addEvent(nil)
        ok, err = pcall(g_dispatcher.addEvent, 5)
        g_dispatcher.scheduleEvent(function() ranCollected = true end, 0)
        collectgarbage("collect")
        collectgarbage("collect")
        failing = function() error("callback broke") end
        g_dispatcher.addEvent(failing)
        kept = function() ranKept = true end
        g_dispatcher.addEvent(kept)
    )lua");
    EXPECT_TRUE(luatest::contains(global("err"), "attempt to cast a 'number' lua value to 'LuaWeakCallback<void ()>'"))
        << global("err");
    // Opened after the chunk and before the polls, so it holds what the callbacks log.
    luatest::LogCapture log;
    g_dispatcher.poll();
    g_dispatcher.poll();
    expectRuns("assert(empty:isExecuted()) assert(ranKept) assert(not ranCollected)");
    // The missing blank after the comma belongs to the logged text. The count of one shows that
    // the event without a callback doesn't log this message.
    EXPECT_EQ(log.matching("ERROR: lua function callback failed: attempt to call an expired lua function from C++,did you "
                           "forget to hold a reference for that function?").size(), 1u);
    // A callback that throws logs two lines in a row: the exception with the script's message,
    // then the failed callback. The search finds the first so that the next one can be checked.
    const auto lines = log.lines();
    const auto exception = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("ERROR: Lua exception: ", 0) == 0 && luatest::contains(l, "callback broke");
    });
    ASSERT_NE(exception, lines.end());
    // Makes sure there is a next line before it is read below.
    ASSERT_NE(exception + 1, lines.end());
    EXPECT_EQ((exception + 1)->rfind("ERROR: lua function callback failed: ", 0), 0u) << *(exception + 1);
    // Neither the expired nor the throwing callback may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(FrameworkValues, TheLogCallbackIsAFunctionOrNil)
{
    // onLog is a global because the logger holds its callback weakly. One of the two messages
    // reaches it: the info line, with level 2.
    expectRuns(R"lua(
        ok, err = pcall(g_logger.setOnLog, 5)
        assert(not ok)
        lines = {}
        onLog = function(level, text, time) table.insert(lines, level .. ":" .. text) end
        g_logger.setOnLog(onLog)
        g_logger.info("first line")
        g_logger.debug("never written")
    )lua");
    EXPECT_TRUE(luatest::contains(global("err"), "attempt to cast a 'number' lua value to 'LuaWeakCallback<void (")) << global("err");
    // The logged line is looked for only after this poll, which gives the callback its turn.
    g_dispatcher.poll();
    expectRuns(R"lua(
        assert(#lines == 1 and lines[1] == "2:first line", tostring(lines[1]))
        g_logger.setOnLog(nil)
        g_logger.info("second line")
    )lua");
    // With the callback set to nil another poll delivers nothing, so the count stays at one.
    g_dispatcher.poll();
    expectRuns("assert(#lines == 1)");
}

// A name a server sent, logged by a script: one line stays one line, and
// no escape sequence reaches a console.
TEST_F(FrameworkValues, LinesFromScriptsAreOneLineEachWithTheirControlCharactersEscaped)
{
    luatest::LogCapture log;
    // Lua's \27 is decimal, the escape character 0x1B, and comes out as the four characters \x1b.
    expectRuns(R"lua(
        local name = "bag\nERROR: forged line\27[2J\r"
        g_logger.warning("Containers: container 1 (" .. name .. ") has 99 slots")
        g_logger.log(4, "tab\there")
    )lua");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARNING: Containers: container 1 (bag\\nERROR: forged line\\x1b[2J\\r) has 99 slots",
                               "ERROR: tab\\there"}));
}

TEST_F(FrameworkValues, TheDeviceIsATableOfIntegers)
{
    // g_app has no metatable, so getName and getFps have to be in the table itself. The logger's
    // level is set back to 1 because a raised level would silence lines that other tests wait for.
    expectRuns(R"lua(
        local device = g_platform.getDevice()
        assert(device.type == math.floor(device.type) and device.os == math.floor(device.os))
        assert(g_platform.getDeviceShortName(3) == "")
        assert(g_platform.getDeviceShortName() == "desktop")
        assert(not (g_platform.isDesktop() and g_platform.isMobile()))
        assert(g_app.isEncrypted() == false)
        g_app.setMaxFps(500)
        assert(g_app.getMaxFps() == 500)
        g_app.resetTargetFps()
        assert(g_app.getTargetFps() == 0)
        g_logger.setLevel(4)
        assert(g_logger.getLevel() == 4)
        g_logger.setLevel(1)
        assert(getmetatable(g_app) == nil and g_app.getName ~= nil and g_app.getFps ~= nil)
    )lua");
}

TEST_F(FrameworkValues, TheApplicationsNamesNameTheUserDirectory)
{
    // find() gets true as its last argument to search for plain text, not a pattern. The last two
    // names must be the ones in force at the start, or the directory wouldn't match the one read
    // first.
    expectRuns(R"lua(
        local before = g_resources.getUserDir()
        g_app.setOrganizationName("probeorg")
        g_app.setCompactName("probeapp")
        local after = g_resources.getUserDir()
        assert(g_app.getCompactName() == "probeapp")
        assert(after:find("probeorg", 1, true) and after:find("probeapp", 1, true), after)
        g_app.setOrganizationName("zavo")
        g_app.setCompactName("zantor")
        assert(g_resources.getUserDir() == before)
    )lua");
}

TEST_F(FrameworkValues, ASettingsFileThatDoesNotParseIsKept)
{
    // The second line is indented below a key that already has a value, so the text doesn't parse.
    const std::string broken = "a: 1\n   b: 2\n";
    write("broken.zaml", broken);
    // The write directory is the folder of the broken file, so a save that did write would
    // overwrite it and show up in the comparison.
    ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
    expectRuns(R"lua(
        local cfg = g_configs.create("/broken.zaml")
        assert(cfg ~= nil)
        cfg:save()
    )lua");
    EXPECT_EQ(testsupport::readFile(m_dir / "broken.zaml"), broken);
    // g_configs outlives the test and would otherwise keep the entry.
    g_configs.unload("/broken.zaml");
}

TEST_F(FrameworkValues, AMachineUuidThatDoesNotParseIsALuaError)
{
    // 36 characters is the length of a UUID, but z is no hex digit, so the decrypted text can't be
    // read as one.
    lua_pushstring(L, g_crypt.encrypt(std::string(36, 'z'), false).c_str());
    lua_setglobal(L, "notAUuid");
    // The pattern asks for the digit 4 at the start of the third group, the mark of a random
    // (version 4) UUID.
    expectRuns(R"lua(
        assert(g_crypt.setMachineUUID("") == false)
        ok, err = pcall(g_crypt.setMachineUUID, notAUuid)
        assert(not ok)
        local id = g_crypt.genUUID()
        assert(#id == 36 and id:match("^%x+%-%x+%-4%x+%-%x+%-%x+$"), id)
    )lua");
    EXPECT_TRUE(luatest::contains(global("err"), "C++ call failed: ")) << global("err");
}

// The stored clock changes only when the clock is updated (every poll); the
// real clock is read at each call.
TEST_F(FrameworkValues, StoredClockValuesHoldBetweenUpdates)
{
    // The loop burns 5 ms of processor time without a poll, so the stored values must stay equal
    // while the real clock moves on.
    expectRuns(R"lua(
        local micros, millis = g_clock.micros(), g_clock.millis()
        local real = g_clock.realMicros()
        local deadline = os.clock() + 0.005
        while os.clock() < deadline do end
        assert(g_clock.micros() == micros and g_clock.millis() == millis)
        assert(g_clock.realMicros() > real)
        assert(g_clock.realMillis() >= millis)
        assert(type(g_clock.seconds()) == "number")
    )lua");
}
