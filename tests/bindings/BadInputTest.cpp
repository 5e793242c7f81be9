#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "support/ClientLuaTest.h"
#include "support/FrameworkLuaTest.h"
#include "bindings/BadInputWalk.h"
#include "bindings/FrameworkRows.h"
#include "core/ResourceManager.h"
#include "game/AnimatedText.h"
#include "game/AttachedEffect.h"
#include "game/Container.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "map/UIMapAnchorLayout.h"
#include "map/UIMinimap.h"
#include "runtime/ConfigManager.h"
#include "runtime/EventDispatcher.h"
#include "runtime/Module.h"
#include "runtime/ModuleManager.h"
#include "platform/Platform.h"

namespace {

// The groups of the list whose functions run headless; a group is walked
// once it is switched on.
const std::set<std::string> kWalkedGroups = { "helpers", "application", "settings-modules-events", "resources" };

// Functions whose documented answer to any call is to end or replace the
// process, or to start or end other processes; the walk leaves them out.
const std::set<std::string> kNotWalked = {
    "g_app.exit",                    // ends the main loop
    "g_app.restart",                 // starts the program again
    "g_logger.fatal",                // ends the process
    "g_modules.ensureModuleLoaded",  // an unknown module is fatal
    "g_resources.updateExecutable",  // a bad name is fatal
    "g_platform.spawnProcess",       // starts a program
    "g_platform.killProcess",        // ends a program
};

class BadInput : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        // Files the calls make land in the temporary folder.
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        g_configs.setSettings(std::make_shared<Config>());
        g_platform.setLauncher([](const std::vector<std::string>&) { return true; });
        list = bindingstest::FrameworkRows::load();
    }

    void TearDown() override
    {
        g_platform.setLauncher(nullptr);
        g_logger.setOnLog(nullptr);
        g_logger.setLevel(Fw::LogDebug);
        g_configs.setSettings(nullptr);
        g_modules.clear();
        std::filesystem::current_path(m_previousDir);
        FrameworkLuaTest::TearDown();
    }

    std::filesystem::path m_previousDir;
    bindingstest::FrameworkRows list;
};

} // namespace

// Every headless function registered, called with wrong-typed, nil, huge and
// negative arguments, either answers or raises a Lua error; none crashes.
TEST_F(BadInput, EveryRegisteredFunctionAnswersOrRaisesALuaError)
{
    luavalue_push(std::make_shared<Module>("walked"));
    lua_setglobal(L, "walkedModule");
    ASSERT_TRUE(run(bindingstest::WalkScript)) << lastError;
    ASSERT_TRUE(run(R"lua(
        objects = {
          Config = g_configs.getSettings(),
          Module = walkedModule,
          Event = g_dispatcher.addEvent(nil),
          ScheduledEvent = g_dispatcher.scheduleEvent(nil, 0),
        }
    )lua")) << lastError;

    int walked = 0;
    for (const auto& row : list.rows) {
        if (!list.isOn(row) || !kWalkedGroups.count(row.group) || kNotWalked.count(row.table + "." + row.name))
            continue;
        SCOPED_TRACE(row.table + "." + row.name);
        ASSERT_TRUE(run("walk('" + row.table + "', '" + row.name + "')")) << lastError;
        EXPECT_EQ(lua_gettop(L), 0);
        // Work the calls queued runs too, and may not crash either.
        g_dispatcher.poll();
        ++walked;
    }
    EXPECT_GT(walked, 0);
    for (const std::string& name : kNotWalked) {
        const auto dot = name.find('.');
        EXPECT_TRUE(list.lists(name.substr(0, dot), name.substr(dot + 1))) << name << " is no row any more";
    }
    ASSERT_TRUE(run("failureText = table.concat(failures, '\\n')")) << lastError;
    EXPECT_EQ(global("failureText"), "");
}

namespace {

// The game layer's registration over the framework's, g_things started.
class ClientBadInput : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        m_previousDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string() + "/"));
        g_minimap.init();
        list = bindingstest::FrameworkRows::load("client_rows.txt");
    }
    void TearDown() override
    {
        g_minimap.clean();
        std::filesystem::current_path(m_previousDir);
        ClientLuaTest::TearDown();
    }

    std::filesystem::path m_previousDir;
    bindingstest::FrameworkRows list;
};

} // namespace

// Every function of a group that is on, called with an object of each
// declared class (or nil, a file handle, a number, a text) as its object and
// with wrong-typed, huge, non-finite and cyclic arguments, answers or raises
// the error of a failed native call, and leaves the stack empty.
TEST_F(ClientBadInput, EveryFunctionOfAGroupOnAnswersOrRaisesALuaError)
{
    ASSERT_TRUE(run(bindingstest::WalkScript)) << lastError;
    // One object of each declared class: made by its own "create", or here
    // for a class whose objects only native code makes (or whose "create"
    // waits for its group, or needs arguments to make one).
    const std::map<std::string, std::function<LuaObjectPtr()>> nativeMakers = {
        // The minimap's own layout, which scripts only meet as a minimap's.
        { "UIMapAnchorLayout", [] { return std::make_shared<UIMapAnchorLayout>(std::make_shared<UIMinimap>()); } },
        { "Container", [] { return std::make_shared<Container>(3, 20, "bag", Item::create(0), false, true, false, 0, 0); } },
        { "AttachableObject", [] { return std::make_shared<AttachableObject>(); } },
        { "Thing", [] { return std::make_shared<Thing>(); } },
        { "Creature", [] { return std::make_shared<Creature>(); } },
        { "Player", [] { return std::make_shared<Player>(); } },
        { "Npc", [] { return std::make_shared<Npc>(); } },
        { "Monster", [] { return std::make_shared<Monster>(); } },
        { "LocalPlayer", [] { return std::make_shared<LocalPlayer>(); } },
        // A tile of the map's own making, here one off the map.
        { "Tile", [] { return std::make_shared<Tile>(Position(100, 100, 7)); } },
        { "AnimatedText", [] { return std::make_shared<AnimatedText>("12", 180); } },
        { "AttachedEffect", [] { return std::make_shared<AttachedEffect>(); } },
    };
    // A listed "create" makes the object once its group is on.
    const auto createIsOn = [this](const std::string& table) {
        for (const auto& row : list.rows)
            if (row.table == table && row.name == "create")
                return list.isOn(row);
        return false;
    };
    ASSERT_TRUE(run("objects = {} everyObjectAsSelf = true")) << lastError;
    for (const auto& declaration : list.declarations) {
        if (!declaration.on || !declaration.isClass())
            continue;
        SCOPED_TRACE(declaration.name);
        const auto maker = nativeMakers.find(declaration.name);
        if (maker == nativeMakers.end() && createIsOn(declaration.name)) {
            ASSERT_TRUE(run("objects." + declaration.name + " = " + declaration.name + ".create()")) << lastError;
        } else {
            ASSERT_NE(maker, nativeMakers.end()) << "no object to walk the class with";
            setGlobalObject("made", maker->second());
            ASSERT_TRUE(run("objects." + declaration.name + " = made made = nil")) << lastError;
        }
        ASSERT_TRUE(run("assert(objects." + declaration.name + ":getClassName() == '" + declaration.name + "')"))
            << lastError;
    }
    ASSERT_TRUE(run("addObjectArguments()")) << lastError;

    int walked = 0;
    for (const auto& row : list.rows) {
        if (!list.isOn(row))
            continue;
        SCOPED_TRACE(row.table + "." + row.name);
        ASSERT_TRUE(run("walk('" + row.table + "', '" + row.name + "')")) << lastError;
        EXPECT_EQ(lua_gettop(L), 0);
        g_dispatcher.poll();
        ++walked;
    }
    EXPECT_GT(walked, 0);
    ASSERT_TRUE(run("failureText = table.concat(failures, '\\n')")) << lastError;
    EXPECT_EQ(global("failureText"), "");
}
