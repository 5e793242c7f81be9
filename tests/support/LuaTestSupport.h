#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "support/MountedDir.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "lua/LuaInterface.h"
#include "lua/LuaObject.h"
#include "lua/luabinder.h"

namespace luatest {

// The log lines written since the capture was made (collected from the
// logger's history through its callback).
class LogCapture
{
public:
    LogCapture()
    {
        static int counter = 0;
        m_marker = "log-capture-marker-" + std::to_string(++counter);
        // The marker and the lines after it in a fresh second of the
        // logger's bound on repeated lines: none of them left out for what
        // came before.
        g_logger.restartRepeatLimit();
        g_logger.info(m_marker);
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        g_logger.setOnLog([&all](Fw::LogLevel, std::string_view message, int64_t) { all.emplace_back(message); });
        g_logger.fireOldMessages();
        g_logger.setOnLog(nullptr);
        std::vector<std::string> result;
        bool after = false;
        for (const std::string& line : all) {
            if (line == m_marker) {
                after = true;
                result.clear();
                continue;
            }
            if (after)
                result.push_back(line);
        }
        return result;
    }

    // Lines that contain the text.
    std::vector<std::string> matching(std::string_view text) const
    {
        std::vector<std::string> result;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                result.push_back(line);
        return result;
    }

private:
    std::string m_marker;
};

// While alive, every allocation check of the state runs a whole collection
// (and so every finaliser due), which puts a script at each point where
// native code allocates in Lua.
class CollectionAtEveryCheck
{
public:
    explicit CollectionAtEveryCheck(lua_State* L) : m_L(L)
    {
        lua_gc(L, LUA_GCSETPAUSE, 0);
        lua_gc(L, LUA_GCSETSTEPMUL, 1000000);
        lua_gc(L, LUA_GCRESTART, 0);
    }
    ~CollectionAtEveryCheck()
    {
        lua_gc(m_L, LUA_GCSETPAUSE, 200);
        lua_gc(m_L, LUA_GCSETSTEPMUL, 200);
    }
    CollectionAtEveryCheck(const CollectionAtEveryCheck&) = delete;
    CollectionAtEveryCheck& operator=(const CollectionAtEveryCheck&) = delete;

private:
    lua_State* m_L;
};

// Lua code that sets a finaliser going which runs at each collection from
// then on and calls the global function named, until that returns true.
inline std::string finaliserAtEachCollection(std::string_view action)
{
    return "do local function arm() getmetatable(newproxy(true)).__gc = function() if not " + std::string(action) +
           "() then arm() end end end arm() end";
}

// A fresh Lua state over a temporary folder mounted as the virtual root.
class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_luaInterface.init();
        L = g_luaInterface.getLuaState();
    }

    void TearDown() override { g_luaInterface.terminate(); }

    // A new state, set up as the fixture sets up its first one.
    void restartState()
    {
        g_luaInterface.terminate();
        SetUp();
    }

    // An object in the global w whose field table holds marker = 1 (see
    // fieldStoreRoutes).
    template<typename T>
    std::shared_ptr<T> markedObject()
    {
        auto object = std::make_shared<T>();
        g_luaInterface.pushLuaObject(object);
        lua_setglobal(L, "w");
        object->storeLuaField("marker", 1);
        return object;
    }

    void write(std::string_view path, std::string_view content) { m_dir.write(path, content); }

    // Runs a chunk in a protected call; false (with the error logged) on failure.
    bool run(std::string_view code, std::string_view chunkName = "=test")
    {
        try {
            g_luaInterface.loadBuffer(code, chunkName);
            g_luaInterface.protectedCall(0, 0);
            return true;
        } catch (const std::exception& e) {
            lastError = e.what();
            return false;
        }
    }

    // The value of a global as text ("true"/"false" for booleans, "" for nil).
    std::string global(std::string_view name)
    {
        g_luaInterface.getGlobal(name);
        if (lua_isboolean(L, -1)) {
            const bool value = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return value ? "true" : "false";
        }
        return g_luaInterface.popAsString();
    }

    testsupport::MountedDir m_dir;
    lua_State* L = nullptr;
    std::string lastError;
};

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The ways a script can put a value in an object's field table: chunks that
// store value (Lua code) under key in the table of the object in the global
// w, a table that already holds marker = 1.
struct FieldStoreRoute
{
    std::string route;
    std::string chunk;
};
inline std::vector<FieldStoreRoute> fieldStoreRoutes(const std::string& key, const std::string& value)
{
    return {
        { "an assignment to the object", "w." + key + " = " + value },
        { "the table it handed out", "rawset(w:getFieldsTable(), '" + key + "', " + value + ")" },
        { "the registry", "for _, t in pairs(debug.getregistry()) do if type(t) == 'table' and rawget(t, 'marker') == 1 then "
                          "rawset(t, '" + key + "', " + value + ") end end" },
    };
}

} // namespace luatest
