#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bindings/FrameworkRows.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "lua/LuaTestSupport.h"

namespace {

using bindingstest::FrameworkRows;

// The names of the globals that hold a value now.
std::set<std::string> globalNames(lua_State* L)
{
    std::set<std::string> names;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING)
            names.insert(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    return names;
}

// The string keys a table holds itself (no metatable lookup), with whether
// the value is a function.
std::map<std::string, bool> ownFields(lua_State* L, const std::string& table)
{
    std::map<std::string, bool> fields;
    lua_getglobal(L, table.c_str());
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            const bool isFunction = lua_isfunction(L, -1);
            lua_pop(L, 1);
            fields[lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "<non-string key>"] = isFunction;
        }
    }
    lua_pop(L, 1);
    return fields;
}

// Each table of the list is declared once and each row names a declared
// table once; the counts are those of the list as written.
void expectListIsConsistent(const FrameworkRows& list, size_t declarations, size_t rows)
{
    std::set<std::string> tables{ "global" };
    for (const auto& declaration : list.declarations)
        EXPECT_TRUE(tables.insert(declaration.name).second) << declaration.name << " declared twice";
    EXPECT_EQ(list.declarations.size(), declarations);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : list.rows) {
        EXPECT_TRUE(tables.count(row.table)) << row.table << "." << row.name;
        EXPECT_TRUE(seen.insert({ row.table, row.name }).second) << row.table << "." << row.name << " listed twice";
    }
    EXPECT_EQ(list.rows.size(), rows);
}

// Singleton tables are plain tables; each class has its three globals, and its
// method and accessor tables reach those of its Lua base.
void expectDeclarations(lua_State* L, const FrameworkRows& list)
{
    for (const auto& declaration : list.declarations) {
        SCOPED_TRACE(declaration.name);
        lua_getglobal(L, declaration.name.c_str());
        ASSERT_TRUE(lua_istable(L, -1));
        const bool hasMetatable = lua_getmetatable(L, -1);
        if (!declaration.isClass()) {
            EXPECT_FALSE(hasMetatable);
            lua_settop(L, 0);
            continue;
        }
        ASSERT_TRUE(hasMetatable);
        lua_getfield(L, -1, "__index");
        lua_getglobal(L, declaration.base.c_str());
        EXPECT_TRUE(lua_istable(L, -1));
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the base of " << declaration.name << " is not " << declaration.base;
        lua_settop(L, 0);

        lua_getglobal(L, (declaration.name + "_fieldmethods").c_str());
        ASSERT_TRUE(lua_istable(L, -1));
        ASSERT_TRUE(lua_getmetatable(L, -1));
        lua_getfield(L, -1, "__index");
        lua_getglobal(L, (declaration.base + "_fieldmethods").c_str());
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);

        lua_getglobal(L, (declaration.name + "_mt").c_str());
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, "methods");
        lua_getglobal(L, declaration.name.c_str());
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);
    }
}

void expectRowsOfGroupsSwitchedOnAreRegistered(lua_State* L, const FrameworkRows& list)
{
    for (const auto& row : list.rows) {
        if (!list.isOn(row))
            continue;
        if (row.table == "global") {
            lua_getglobal(L, row.name.c_str());
        } else {
            lua_getglobal(L, row.table.c_str());
            lua_getfield(L, -1, row.name.c_str());
        }
        EXPECT_TRUE(lua_isfunction(L, -1)) << row.table << "." << row.name << " is not registered";
        lua_settop(L, 0);
        if (row.table != "global") {
            auto fields = ownFields(L, row.table);
            EXPECT_TRUE(fields.count(row.name)) << row.table << "." << row.name << " is only inherited";
        }
    }
}

// Every global beyond those of earlier steps is a declaration or a global row
// of the list; the declared tables hold only the list's functions, and the
// accessor tables stay empty (other keys reach the objects' own fields).
void expectNothingUnlisted(lua_State* L, const FrameworkRows& list, const std::set<std::string>& earlierGlobals)
{
    std::set<std::string> declaredGlobals;
    for (const auto& declaration : list.declarations) {
        declaredGlobals.insert(declaration.name);
        if (declaration.isClass()) {
            declaredGlobals.insert(declaration.name + "_fieldmethods");
            declaredGlobals.insert(declaration.name + "_mt");
        }
    }
    for (const std::string& name : globalNames(L)) {
        if (earlierGlobals.count(name) || declaredGlobals.count(name))
            continue;
        EXPECT_TRUE(list.lists("global", name)) << "global " << name << " is not in the list";
    }
    for (const auto& declaration : list.declarations)
        for (const auto& [name, isFunction] : ownFields(L, declaration.name)) {
            EXPECT_TRUE(isFunction) << declaration.name << "." << name;
            EXPECT_TRUE(list.lists(declaration.name, name)) << declaration.name << "." << name << " is not in the list";
        }
    for (const auto& declaration : list.declarations) {
        if (declaration.isClass()) {
            EXPECT_TRUE(ownFields(L, declaration.name + "_fieldmethods").empty()) << declaration.name;
        }
    }
}

class FrameworkRegistration : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        list = FrameworkRows::load();
        engineGlobals = globalNames(L);
        registerFrameworkLuaFunctions();
    }

    FrameworkRows list;
    std::set<std::string> engineGlobals;
};

// The game layer's registration, run after the framework's as at start-up.
class ClientRegistration : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        list = FrameworkRows::load("client_rows.txt");
        registerFrameworkLuaFunctions();
        frameworkGlobals = globalNames(L);
        registerClientLuaFunctions();
    }

    FrameworkRows list;
    std::set<std::string> frameworkGlobals;
};

} // namespace

TEST_F(FrameworkRegistration, TheListNamesEachFunctionOnceAndOnlyInDeclaredTables)
{
    expectListIsConsistent(list, 48, 795);
}

TEST_F(FrameworkRegistration, DeclaresEverySingletonTableAndClassWithItsBase)
{
    expectDeclarations(L, list);
    EXPECT_TRUE(run(R"(
        assert(getmetatable(UIVerticalLayout).__index == UIBoxLayout)
        assert(getmetatable(PainterShaderProgram).__index == LuaObject)
        assert(getmetatable(g_app) == nil)
    )")) << lastError;
}

TEST_F(FrameworkRegistration, EveryRowOfAGroupSwitchedOnIsRegistered)
{
    expectRowsOfGroupsSwitchedOnAreRegistered(L, list);
}

TEST_F(FrameworkRegistration, RegistersNothingTheListLacks)
{
    expectNothingUnlisted(L, list, engineGlobals);
}

TEST_F(ClientRegistration, TheListNamesEachFunctionOnceAndOnlyInDeclaredTables)
{
    expectListIsConsistent(list, 7, 113);
}

TEST_F(ClientRegistration, DeclaresEverySingletonTableAndClassWithItsBase)
{
    expectDeclarations(L, list);
}

TEST_F(ClientRegistration, EveryRowOfAGroupSwitchedOnIsRegistered)
{
    expectRowsOfGroupsSwitchedOnAreRegistered(L, list);
}

TEST_F(ClientRegistration, RegistersNothingTheListLacks)
{
    expectNothingUnlisted(L, list, frameworkGlobals);
}
