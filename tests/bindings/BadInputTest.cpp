#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "bindings/FrameworkLuaTest.h"
#include "bindings/FrameworkRows.h"
#include "core/ConfigManager.h"
#include "core/EventDispatcher.h"
#include "core/Module.h"
#include "core/ModuleManager.h"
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
    ASSERT_TRUE(run(R"lua(
        huge = string.rep("x", 65536)
        local f = function() end
        argumentSets = {
          { n = 0 },
          { n = 4 },
          { n = 4, -1, -1, -1, -1 },
          { n = 4, 1e300, 1e300, 1e300, 1e300 },
          { n = 4, -1e300, -1e300, -1e300, -1e300 },
          { n = 4, 0/0, 0/0, 0/0, 0/0 },
          { n = 4, 2^53, 2^63, 2^64, -2^63 },
          { n = 4, huge, huge, huge, huge },
          { n = 4, "-1", "", "../..", "/" },
          { n = 4, true, false, true, false },
          { n = 4, {}, { 1, 2 }, { a = {} }, {} },
          { n = 4, f, f, f, f },
          { n = 4, io.stdout, io.stdout, io.stdout, io.stdout },
        }
        objects = {
          Config = g_configs.getSettings(),
          Module = walkedModule,
          Event = g_dispatcher.addEvent(nil),
          ScheduledEvent = g_dispatcher.scheduleEvent(nil, 0),
        }
        failures = {}
        function walk(tableName, name)
          local t = _G[tableName]
          local fn = tableName == "global" and _G[name] or t[name]
          for i, args in ipairs(argumentSets) do
            local calls = {}
            if objects[tableName] then
              table.insert(calls, function() return fn(objects[tableName], unpack(args, 1, args.n)) end)
              table.insert(calls, function() return fn(nil, unpack(args, 1, args.n)) end)
            else
              table.insert(calls, function() return fn(unpack(args, 1, args.n)) end)
            end
            for _, call in ipairs(calls) do
              local ok, err = pcall(call)
              if not ok and (type(err) ~= "string" or not err:find("C++ call failed: ", 1, true)) then
                table.insert(failures, tableName .. "." .. name .. " with set " .. i .. ": " .. tostring(err))
              end
            end
          end
        end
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
