/*
 * Compares what the registration functions leave in a Lua state with a written list of
 * declarations and rows, which FrameworkRows loads. Two fixtures run the registration, one for the
 * framework and one for the game layer on top of it, and hand their state and list to the same
 * helper functions. Each notes the globals present before the step it tests, so that additions can
 * be told from what was there. The checks go both ways: what the list switches on must exist, and
 * what exists must be listed. The game layer's fixture also records the order of installation.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/FrameworkRows.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "support/LuaTestSupport.h"

namespace {

using bindingstest::FrameworkRows;

// The names of the globals that hold a value now.
std::set<std::string> globalNames(lua_State* L)
{
    std::set<std::string> names;
    // The globals index is a pseudo-index, so a copy of the table is pushed to give lua_next an
    // ordinary slot below the key.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The value goes and the key stays, because lua_next needs the key to find the next pair.
        lua_pop(L, 1);
        // The type is tested first because lua_tostring would turn a number key into a string in
        // place, and lua_next would then lose its position.
        if (lua_type(L, -1) == LUA_TSTRING)
            names.insert(lua_tostring(L, -1));
    }
    // The last lua_next has already popped the key, so only the table is left to remove.
    lua_pop(L, 1);
    return names;
}

// The string keys a table holds itself (no metatable lookup), with whether
// the value is a function.
std::map<std::string, bool> ownFields(lua_State* L, const std::string& table)
{
    std::map<std::string, bool> fields;
    lua_getglobal(L, table.c_str());
    // A global that is missing or no table gives an empty map, which lets callers ask about
    // declarations that are switched off.
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // This must be read before the pop, while the value is still on top of the stack.
            const bool isFunction = lua_isfunction(L, -1);
            lua_pop(L, 1);
            // Keys of other types share one placeholder entry, enough for expectNothingUnlisted()
            // to report the table, since no row bears that name.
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
    // Rows for plain global functions use the table name "global", which has no declaration, so it
    // is entered beforehand.
    std::set<std::string> tables{ "global" };
    for (const auto& declaration : list.declarations)
        EXPECT_TRUE(tables.insert(declaration.name).second) << declaration.name << " declared twice";
    EXPECT_EQ(list.declarations.size(), declarations);
    // The pair is the key, since the same name, such as "create", may appear in several tables.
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
        // A declaration that is switched off must be absent altogether. A table that exists anyway
        // means the list lags behind the code.
        if (!declaration.on) {
            EXPECT_TRUE(lua_isnil(L, -1)) << "declared, but listed as waiting";
            // Each settop(0) empties the whole stack, so the helper has to be called with nothing
            // on it that the caller still needs.
            lua_settop(L, 0);
            continue;
        }
        ASSERT_TRUE(lua_istable(L, -1));
        // lua_getmetatable pushes nothing when there is no metatable, so the result decides
        // whether the stack grew.
        const bool hasMetatable = lua_getmetatable(L, -1);
        if (!declaration.isClass()) {
            EXPECT_FALSE(hasMetatable);
            lua_settop(L, 0);
            continue;
        }
        ASSERT_TRUE(hasMetatable);
        // The stack now holds the class, its metatable and __index; the base goes on top, and the
        // last two must be the same table.
        lua_getfield(L, -1, "__index");
        lua_getglobal(L, declaration.base.c_str());
        // Without this check, a missing base and a missing __index would both be nil and compare
        // as equal.
        EXPECT_TRUE(lua_istable(L, -1));
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the base of " << declaration.name << " is not " << declaration.base;
        lua_settop(L, 0);

        // The accessor tables repeat the chain of the class tables: the __index of
        // UIVerticalLayout_fieldmethods has to be UIBoxLayout_fieldmethods.
        lua_getglobal(L, (declaration.name + "_fieldmethods").c_str());
        ASSERT_TRUE(lua_istable(L, -1));
        ASSERT_TRUE(lua_getmetatable(L, -1));
        lua_getfield(L, -1, "__index");
        lua_getglobal(L, (declaration.base + "_fieldmethods").c_str());
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);

        // The third global is the metatable of the class's objects; its "methods" entry must be
        // the class table itself, not a copy, or functions added to the class later would not be
        // seen through it.
        lua_getglobal(L, (declaration.name + "_mt").c_str());
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, "methods");
        lua_getglobal(L, declaration.name.c_str());
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        lua_settop(L, 0);
    }
}

// Looks each function up twice. The plain lookup follows __index and would accept a base's
// function of the same name, so ownFields() then confirms that the row's own table holds it.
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
    // A class that is switched on accounts for three globals, its name, name_fieldmethods and
    // name_mt, while a singleton accounts for one.
    std::set<std::string> declaredGlobals;
    for (const auto& declaration : list.declarations) {
        if (!declaration.on)
            continue;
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
    // Declarations that are switched off may stay in this loop, because ownFields() gives nothing
    // for a missing table.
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

// Fixture for the framework's registration on a state that holds only what the base fixture set
// up.
class FrameworkRegistration : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        list = FrameworkRows::load();
        // This has to come before the registration; taken afterwards, it would hold every new
        // global and expectNothingUnlisted() could not find an extra one.
        engineGlobals = globalNames(L);
        registerFrameworkLuaFunctions();
    }

    FrameworkRows list;
    std::set<std::string> engineGlobals;
};

// The game layer's registration, run after the framework's as at start-up,
// with every declaration and function it installs recorded in order.
class ClientRegistration : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        list = FrameworkRows::load("client_rows.txt");
        registerFrameworkLuaFunctions();
        // Taken between the two registrations, so the framework's globals count as earlier ones
        // and only the game layer's must be in this list.
        frameworkGlobals = globalNames(L);
        // The record is static and still holds what the previous test installed.
        installed.clear();
        // The observer is set only after the framework has registered, so that layer's entries
        // stay out of the record. Its strings must match those of listedAsInstalled() letter for
        // letter, since the two are compared as text.
        g_luaInterface.setInstallObserver([](LuaInterface::Installed what, std::string_view table, std::string_view nameOrBase) {
            switch (what) {
            case LuaInterface::Installed::Singleton: installed.push_back("declare singleton " + std::string(table)); break;
            case LuaInterface::Installed::Class: installed.push_back("declare class " + std::string(table) + " " + std::string(nameOrBase)); break;
            case LuaInterface::Installed::Function: installed.push_back(std::string(table) + "." + std::string(nameOrBase)); break;
            }
        });
        registerClientLuaFunctions();
        // Removed at once, so that registrations in later tests do not add to the record.
        g_luaInterface.setInstallObserver(nullptr);
    }

    // What the list says is installed today, in its order.
    std::vector<std::string> listedAsInstalled() const
    {
        std::map<int, std::string> byLine;
        for (const auto& declaration : list.declarations)
            if (declaration.on)
                byLine[declaration.line] = declaration.isClass() ? "declare class " + declaration.name + " " + declaration.base
                                                                 : "declare singleton " + declaration.name;
        for (const auto& row : list.rows)
            if (list.isOn(row))
                byLine[row.line] = row.table + "." + row.name;
        std::vector<std::string> entries;
        for (const auto& [line, entry] : byLine)
            entries.push_back(entry);
        return entries;
    }

    FrameworkRows list;
    std::set<std::string> frameworkGlobals;
    // Static so that the observer can reach it without capturing the fixture.
    static inline std::vector<std::string> installed;
};

} // namespace

TEST_F(FrameworkRegistration, TheListNamesEachFunctionOnceAndOnlyInDeclaredTables)
{
    expectListIsConsistent(list, 48, 795);
}

TEST_F(FrameworkRegistration, DeclaresEverySingletonTableAndClassWithItsBase)
{
    expectDeclarations(L, list);
    // These samples do not depend on the list, so a mistake shared by the list and the check above
    // would still show here.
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

// The nine tables, three globals and 27 classes with their row counts; the
// tables of the bound classes come from the framework's registration.
TEST_F(ClientRegistration, TheListHoldsEveryTableAndRowOfTheGameLayer)
{
    expectListIsConsistent(list, 36, 758);
    // The counts add up to the 758 rows expected above, so a row filed under a table not named
    // here leaves one of the checks short. "global" has an entry although it is no declaration,
    // which makes 37 entries for 36 declarations.
    const std::map<std::string, size_t> rowsPerTable = {
        { "g_things", 12 }, { "g_sprites", 5 }, { "g_spriteAppearances", 2 }, { "g_map", 37 }, { "g_minimap", 5 },
        { "g_game", 163 }, { "g_gameConfig", 9 }, { "g_client", 2 }, { "g_attachedEffects", 5 }, { "global", 3 },
        { "ProtocolGame", 2 }, { "Container", 14 }, { "AttachableObject", 14 }, { "Thing", 52 }, { "Creature", 55 },
        { "ThingType", 76 }, { "Item", 24 }, { "Effect", 2 }, { "Missile", 3 }, { "AttachedEffect", 31 },
        { "StaticText", 6 }, { "AnimatedText", 3 }, { "Player", 0 }, { "Npc", 0 }, { "Monster", 0 },
        { "LocalPlayer", 52 }, { "Tile", 37 }, { "UIItem", 16 }, { "UIEffect", 10 }, { "UIMissile", 12 },
        { "UISprite", 6 }, { "UICreature", 9 }, { "UIMap", 53 }, { "UIMinimap", 20 }, { "UIProgressRect", 3 },
        { "UIGraph", 15 }, { "UIMapAnchorLayout", 0 },
    };
    std::map<std::string, size_t> counted;
    size_t creates = 0;
    for (const auto& row : list.rows) {
        ++counted[row.table];
        // The comparison adds 1 for a row named "create" and 0 for another.
        creates += row.name == "create";
    }
    // Indexing gives 0 for a table without rows, so classes such as Player need no special case.
    for (const auto& [table, count] : rowsPerTable)
        EXPECT_EQ(counted[table], count) << table;
    EXPECT_EQ(creates, 17u);

    // A table is declared before its rows, a base before the classes naming
    // it (Protocol, UIWidget and UIAnchorLayout come from the framework); a
    // group is on only where its table is declared.
    std::set<std::string> declaredBefore = { "LuaObject", "Protocol", "UIWidget", "UIAnchorLayout" };
    for (const auto& declaration : list.declarations) {
        if (declaration.isClass())
            EXPECT_TRUE(declaredBefore.count(declaration.base)) << declaration.name << " before its base";
        declaredBefore.insert(declaration.name);
    }
    for (const auto& row : list.rows) {
        if (row.table == "global")
            continue;
        // From here on the row must have a declaration; the null check has to be fatal because the
        // pointer is used right after it.
        const auto* declaration = list.declaration(row.table);
        ASSERT_NE(declaration, nullptr) << row.table;
        EXPECT_LT(declaration->line, row.line) << row.table << "." << row.name;
        if (list.isOn(row))
            EXPECT_TRUE(declaration->on) << row.group << " is on, " << row.table << " is not declared";
    }
}

TEST_F(ClientRegistration, InstallsWhatIsOnInTheListsOrderAndNothingElse)
{
    // Comparing whole vectors catches a missing, extra or repeated entry as well as a wrong order.
    EXPECT_EQ(installed, listedAsInstalled());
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

// A class without its own "create" answers its nearest base's (a local
// player's is the creature's), or none.
TEST_F(ClientRegistration, AClassWithoutItsOwnCreateReachesItsBases)
{
    for (const auto& declaration : list.declarations) {
        // Only classes that exist now and list no "create" of their own have anything to inherit.
        if (!declaration.on || !declaration.isClass() || list.lists(declaration.name, "create"))
            continue;
        SCOPED_TRACE(declaration.name);
        std::string owner = declaration.base;
        // Climbs from base to base until a table holds "create" itself. A base this list does not
        // declare, such as one from the framework, is still searched, but the climb ends there
        // with an empty owner if it has none.
        while (!owner.empty() && ownFields(L, owner).count("create") == 0) {
            const auto* base = list.declaration(owner);
            owner = base ? base->base : std::string();
        }
        // The script does an ordinary lookup through the metatables and keeps the result in a
        // global, to be compared with the function the climb found.
        ASSERT_TRUE(run("found = " + declaration.name + ".create")) << lastError;
        lua_getglobal(L, "found");
        if (owner.empty()) {
            EXPECT_TRUE(lua_isnil(L, -1));
        } else {
            lua_getglobal(L, owner.c_str());
            lua_getfield(L, -1, "create");
            // The stack holds found, the owner's table and the owner's function, so -3 is the
            // value the script saw.
            EXPECT_TRUE(lua_rawequal(L, -1, -3)) << "not the create of " << owner;
        }
        lua_settop(L, 0);
    }
}
