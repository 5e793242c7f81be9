// Calls from native code into Lua: global call-outs and object call-outs.

#include <thread>

#include "support/LuaTestSupport.h"
#include "stdext/thread.h"

using namespace luatest;

class CallOutWidget : public LuaObject {};
class OtherCallOutWidget : public LuaObject {};

class LuaCallOuts : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_luaInterface.declareClass<CallOutWidget>();
    }

    void TearDown() override
    {
        g_luaThreadIndex = -1;
        LuaTest::TearDown();
    }

    // The text that a chunk returns, run in the given state.
    static std::string evaluate(lua_State* state, const std::string& chunk)
    {
        EXPECT_EQ(luaL_loadbuffer(state, chunk.data(), chunk.size(), "=probe"), 0);
        EXPECT_EQ(lua_pcall(state, 0, 1, 0), 0);
        std::string result = lua_tostring(state, -1) ? lua_tostring(state, -1) : "";
        lua_pop(state, 1);
        return result;
    }

    // The same in a state with the standard libraries as they come.
    static std::string evaluateInPlainState(const std::string& chunk)
    {
        lua_State* plain = luaL_newstate();
        luaL_openlibs(plain);
        std::string result = evaluate(plain, chunk);
        lua_close(plain);
        return result;
    }

    // Makes another thread the Lua thread for the length of the call.
    template<typename F>
    void asForeignThread(F&& f)
    {
        int16_t other = -1;
        std::thread([&other] { other = stdext::thread_index(); }).join();
        g_luaThreadIndex = other;
        f();
        g_luaThreadIndex = -1;
    }
};

TEST_F(LuaCallOuts, MissingGlobalsAndFieldsDoNothingAndLogNothing)
{
    ASSERT_TRUE(run("g_game = {}"));
    LogCapture log;
    g_luaInterface.callGlobalField("g_game", "onTextMessage", 1, std::string("hi"));
    g_luaInterface.callGlobalField("g_nothere", "onTalk");
    EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, ArgumentsArriveInOrder)
{
    ASSERT_TRUE(run("g_game = { onTalk = function(name, level, mode, text) got = name .. level .. mode .. text end }"));
    g_luaInterface.callGlobalField("g_game", "onTalk", std::string("bob"), uint16_t(7), uint8_t(3), std::string_view("hey"));
    EXPECT_EQ(global("got"), "bob73hey");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, PositionsAndTuplesArriveAsTables)
{
    ASSERT_TRUE(run("describe = function(p) if p == nil then return 'nil' end return p.x .. ',' .. p.y .. ',' .. p.z end "
                    "g_game = { onPositionChange = function(a, b) got = describe(a) .. ' ' .. describe(b) end, "
                    "onChannelList = function(list) got = #list .. ':' .. list[1][1] .. list[1][2] .. list[2][1] .. "
                    "list[2][2] .. ':' .. tostring(list[2][3]) end, "
                    "onPair = function(pair) got = pair[1] .. '=' .. pair[2] .. ':' .. #pair end }"));
    // Invalid only when all three coordinates are.
    g_luaInterface.callGlobalField("g_game", "onPositionChange", Position(100, 200, 7), Position());
    EXPECT_EQ(global("got"), "100,200,7 nil");
    g_luaInterface.callGlobalField("g_game", "onPositionChange", Position(65535, 65535, 7), Position(65535, 1, 255));
    EXPECT_EQ(global("got"), "65535,65535,7 65535,1,255");

    const std::vector<std::tuple<uint16_t, std::string>> channels{{1, "World"}, {5, "Trade"}};
    g_luaInterface.callGlobalField("g_game", "onChannelList", channels);
    EXPECT_EQ(global("got"), "2:1World5Trade:nil");
    g_luaInterface.callGlobalField("g_game", "onPair", std::pair<std::string, int>("level", 8));
    EXPECT_EQ(global("got"), "level=8:2");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, HandlerTablesAndResults)
{
    ASSERT_TRUE(run("calls = '' g_app = { onClose = { function() calls = calls .. '1' return true end } }"));
    EXPECT_TRUE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    ASSERT_TRUE(run("g_app.onClose = function() return true, false end"));
    EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    ASSERT_TRUE(run("g_app.onClose = function() end"));
    EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    ASSERT_TRUE(run("g_app.onClose = {}"));
    EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, AGlobalHoldingANumberOrBooleanIsTreatedAsAbsent)
{
    for (const char* value : { "5", "true", "'text'", "print" }) {
        ASSERT_TRUE(run(std::string("g_game = ") + value));
        LogCapture log;
        g_luaInterface.callGlobalField("g_game", "onPing");
        EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_game", "onPing"));
        EXPECT_EQ(log.matching("callGlobalField(g_game, onPing): the global 'g_game' holds a").size(), 2u) << value;
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
}

TEST_F(LuaCallOuts, AFailingHandlerLeavesLaterCallOutsWorking)
{
    ASSERT_TRUE(run("g_game = { onPing = function() error('bad') end, onPong = function() pong = true end }"));
    LogCapture log;
    g_luaInterface.callGlobalField("g_game", "onPing");
    g_luaInterface.callGlobalField("g_game", "onPong");
    EXPECT_EQ(global("pong"), "true");
    EXPECT_EQ(log.matching("ERROR: ").size(), 2u);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, CallsFromAnotherThreadAreRefused)
{
    ASSERT_TRUE(run("g_app = { onClose = function() ran = true return true end }"));
    const auto widget = std::make_shared<CallOutWidget>();
    widget->storeLuaField("onHoverChange", std::string("unused"));
    ASSERT_TRUE(run("function handler() ran = true end"));
    LogCapture log;
    asForeignThread([&] {
        EXPECT_FALSE(g_luaInterface.callGlobalField<bool>("g_app", "onClose"));
        g_luaInterface.callGlobalField("g_app", "onClose", 1);
        EXPECT_EQ(widget->luaCallLuaField("onHoverChange", true), 0);
        EXPECT_EQ(g_luaInterface.getCurrentSourcePath(), "");
    });
    EXPECT_EQ(global("ran"), "");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "WARNING: callGlobalField(g_app, onClose) is being called outside the context of the lua call.");
    EXPECT_EQ(lines[2], "WARNING: luaCallLuaField(onHoverChange) is being called outside the context of the lua call.");
    EXPECT_EQ(lines[3], "WARNING: getCurrentSourcePath is being called outside the context of the lua call.");
}

TEST_F(LuaCallOuts, ObjectCallOutsPassTheObjectFirst)
{
    const auto widget = std::make_shared<CallOutWidget>();
    g_luaInterface.pushLuaObject(widget);
    lua_setglobal(L, "w");
    ASSERT_TRUE(run("w.onTextAreaUpdate = function(self, offset, visible, total) "
                    "got = tostring(self == w) .. offset.x .. offset.y .. visible.width .. total.height end "
                    "w.getName = function(self) return 'widget-name' end"));
    const int results = widget->luaCallLuaField("onTextAreaUpdate", TPoint<int>(1, 2), TSize<int>(3, 4), TSize<int>(5, 6));
    EXPECT_EQ(results, 0);
    EXPECT_EQ(global("got"), "true1236");
    EXPECT_EQ(widget->luaCallLuaField("onMissing", 1), 0);
    EXPECT_EQ(widget->queryLuaField<std::string>("getName"), "widget-name");
    EXPECT_EQ(widget->queryLuaField<std::string>("getNothing"), "");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

TEST_F(LuaCallOuts, ObjectCallOutsNeedSharedOwnership)
{
    CallOutWidget loose;
    EXPECT_THROW(loose.luaCallLuaField("onCreate"), std::bad_weak_ptr);
    EXPECT_EQ(g_luaInterface.stackSize(), 0);

    // Once its destruction has begun an object is no longer shared: a
    // callback it holds is not run, and the stack stays as it was.
    struct Findings
    {
        bool threw = false;
        int stack = -1;
    };
    struct Dying : public LuaObject
    {
        explicit Dying(Findings& f) : findings(f) {}
        ~Dying() override
        {
            try {
                luaCallLuaField("onGone");
            } catch (const std::bad_weak_ptr&) {
                findings.threw = true;
            }
            findings.stack = g_luaInterface.stackSize();
        }
        Findings& findings;
    };
    g_luaInterface.declareClass<Dying>();
    ASSERT_TRUE(run("ran = false function gone() ran = true end"));
    Findings findings;
    auto dying = std::make_shared<Dying>(findings);
    g_luaInterface.getGlobal("gone");
    dying->storeLuaFieldFromStack("onGone");
    EXPECT_EQ(dying->luaCallLuaField("onMissing"), 0);
    dying.reset();
    EXPECT_TRUE(findings.threw);
    EXPECT_EQ(findings.stack, 0);
    EXPECT_EQ(global("ran"), "false");
}

TEST_F(LuaCallOuts, ObjectCallOutKeepsTheObjectAliveWhileItsHandlerRuns)
{
    struct Tracked : public LuaObject
    {
        ~Tracked() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    g_luaInterface.declareClass<Tracked>();
    auto alive = std::make_shared<bool>(true);
    auto tracked = std::make_shared<Tracked>();
    tracked->alive = alive;
    g_luaInterface.pushLuaObject(tracked);
    lua_setglobal(L, "t");
    bool aliveDuringCall = false;
    g_luaInterface.addGlobalFunction("dropNative", [&] {
        tracked.reset();
        g_luaInterface.collectGarbage();
        aliveDuringCall = *alive;
    });
    ASSERT_TRUE(run("t.onDestroy = function(self) t = nil dropNative() end"));
    Tracked* raw = tracked.get();
    const int n = raw->luaCallLuaField("onDestroy");
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(aliveDuringCall);
    g_luaInterface.collectGarbage();
    EXPECT_FALSE(*alive);
}

// A class once seen to lack a callback is not asked again until its tables
// change: a callback added afterwards, however a script adds it (to a class
// table or by changing a class table's metatable in place), is found. Each
// name is asked twice before the change, so that the miss is learnt.
TEST_F(LuaCallOuts, ACallbackAddedAfterAMissedLookupIsFound)
{
    const std::string cls = cpp_class_name<CallOutWidget>();
    // base: a table that inherits LuaObject's methods and holds the callback.
    const auto withBase = [](const char* field, const char* change) {
        return std::string("base = setmetatable({ ") + field + " = function(self) got = '" + std::string(field).substr(2) +
               "' end }, { __index = LuaObject }) " + change;
    };
    const auto withAccessor = [](const char* field, const char* change) {
        return std::string("base = setmetatable({ get_") + field + " = function(self) return function(obj) got = '" +
               std::string(field).substr(2) + "' end end }, { __index = LuaObject_fieldmethods }) " + change;
    };
    const struct
    {
        const char* field;
        std::string before;
        std::string added;
    } cases[] = {
        { "onA", "", "C.onA = function(self) got = 'A' end" },
        { "onB", "", "LuaObject.onB = function(self) got = 'B' end" },
        { "onC", "", "rawset(C, 'onC', function(self) got = 'C' end)" },
        { "onD", "", "rawset(CF, 'get_onD', function(self) return function(obj) got = 'D' end end)" },
        { "onE", "", "w.onE = function(self) got = 'E' end" },
        { "onF", "", "setmetatable(C, { __index = { onF = function(self) got = 'F' end } })" },
        { "onG", "", withBase("onG", "getmetatable(C).__index = base") },
        { "onH", "", withBase("onH", "rawset(getmetatable(C), '__index', base)") },
        { "onI", "", withBase("onI", "debug.getmetatable(C).__index = base") },
        { "onJ", "", withBase("onJ", "debug.setmetatable(C, { __index = base })") },
        { "onK", "mt = getmetatable(C)", withBase("onK", "mt.__index = base") },
        { "onL", "", withAccessor("onL", "getmetatable(CF).__index = base") },
        { "onM", "", "getmetatable(LuaObject).__index = { onM = function(self) got = 'M' end }" },
        { "onN", "mt = debug.getmetatable(LuaObject_fieldmethods)",
          "mt.__index = { get_onN = function(self) return function(obj) got = 'N' end end }" },
        // The registry keeps every class table's metatable: those found there
        // are changed in place without the script asking any table for them,
        // the registry taken before the names are asked or after.
        { "onO", "mts = {} for _, v in pairs(debug.getregistry()) do if type(v) == 'table' and rawget(v, '__index') == LuaObject then mts[#mts + 1] = v end end",
          withBase("onO", "for _, v in ipairs(mts) do v.__index = base end") },
        { "onP", "",
          withBase("onP", "for _, v in pairs(debug.getregistry()) do if type(v) == 'table' and rawget(v, '__index') == LuaObject then v.__index = base end end") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        restartState();
        g_luaInterface.declareClass<CallOutWidget>();
        ASSERT_TRUE(run("C = " + cls + " CF = " + cls + "_fieldmethods " + c.before));
        const auto widget = std::make_shared<CallOutWidget>();
        g_luaInterface.pushLuaObject(widget);
        lua_setglobal(L, "w");
        EXPECT_EQ(widget->luaCallLuaField(c.field), 0);
        EXPECT_EQ(widget->luaCallLuaField(c.field), 0);
        // A name never asked for is found as well.
        ASSERT_TRUE(run("got = nil " + c.added)) << lastError;
        widget->luaCallLuaField(c.field);
        EXPECT_EQ(global("got"), std::string(c.field).substr(2));
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
}

// Call-out names are remembered by where their text lies, for speed; what
// decides is still the text and the class of the object asked.
TEST_F(LuaCallOuts, CallOutNamesAreFoundByTheirTextAndTheObjectsClass)
{
    g_luaInterface.declareClass<OtherCallOutWidget>();
    const std::string other = cpp_class_name<OtherCallOutWidget>();
    const auto widget = std::make_shared<CallOutWidget>();
    const auto otherWidget = std::make_shared<OtherCallOutWidget>();
    g_luaInterface.pushLuaObject(widget);
    lua_setglobal(L, "w");
    ASSERT_TRUE(run("got = '' w.onAlpha = function(self, n) got = got .. 'a' .. n end "
                    "w.onBravo = function(self, n) got = got .. 'b' .. n end "
                    "w.onLongName1 = function(self, n) got = got .. 'l1' .. n end "
                    "w.onLongXame1 = function(self, n) got = got .. 'lx' .. n end "
                    "w.onLongName2 = function(self, n) got = got .. 'l2' .. n end "
                    "w.onSixteenLetter1 = function(self, n) got = got .. 's1' .. n end "
                    "w.onSixteenLetter2 = function(self, n) got = got .. 's2' .. n end "
                    "w.onANameLongerThanThirtyTwoLetters1 = function(self, n) got = got .. 'v1' .. n end "
                    "w.onANameLongerThanThirtyTwoLetters2 = function(self, n) got = got .. 'v2' .. n end " +
                    other + ".onCharlie = function(self, n) got = got .. 'c' .. n end "
                    "g_game = { onAlpha = function(n) got = got .. 'g' .. n end }"));
    // One buffer, rewritten in place between the calls: the same address and
    // length hold another name.
    std::string buffer = "onAlpha";
    std::string longBuffer = "onLongName1";
    std::string sixteen = "onSixteenLetter1";
    std::string veryLong = "onANameLongerThanThirtyTwoLetters1";
    std::string copy = "onAlpha";
    std::string charlie = "onCharlie";
    const struct
    {
        const char* name;
        std::function<void()> call;
        const char* got;
    } cases[] = {
        { "a name", [&] { widget->luaCallLuaField(std::string_view(buffer), 1); }, "a1" },
        { "the buffer rewritten", [&] { buffer.replace(0, 7, "onBravo"); widget->luaCallLuaField(std::string_view(buffer), 2); }, "b2" },
        { "and back", [&] { buffer.replace(0, 7, "onAlpha"); widget->luaCallLuaField(std::string_view(buffer), 3); }, "a3" },
        { "a longer name", [&] { widget->luaCallLuaField(std::string_view(longBuffer), 1); }, "l11" },
        { "rewritten in its middle", [&] { longBuffer[6] = 'X'; widget->luaCallLuaField(std::string_view(longBuffer), 2); }, "lx2" },
        { "rewritten at its end", [&] { longBuffer = "onLongName2"; widget->luaCallLuaField(std::string_view(longBuffer), 3); }, "l23" },
        { "sixteen letters", [&] { widget->luaCallLuaField(std::string_view(sixteen), 4); }, "s14" },
        { "sixteen rewritten at the end", [&] { sixteen.back() = '2'; widget->luaCallLuaField(std::string_view(sixteen), 5); }, "s25" },
        { "a name past 32 letters", [&] { widget->luaCallLuaField(std::string_view(veryLong), 6); }, "v16" },
        { "and again", [&] { widget->luaCallLuaField(std::string_view(veryLong), 7); }, "v17" },
        { "past 32 rewritten at the end", [&] { veryLong.back() = '2'; widget->luaCallLuaField(std::string_view(veryLong), 8); }, "v28" },
        { "past 32 in a class that lacks it", [&] { otherWidget->luaCallLuaField(std::string_view(veryLong), 9); }, "" },
        { "and again there", [&] { otherWidget->luaCallLuaField(std::string_view(veryLong), 10); }, "" },
        { "the same text elsewhere", [&] { widget->luaCallLuaField(std::string_view(copy), 4); }, "a4" },
        { "a global's field of that name", [&] { g_luaInterface.callGlobalField("g_game", std::string_view(buffer), 5); }, "g5" },
        { "a class that lacks it", [&] { otherWidget->luaCallLuaField(std::string_view(buffer), 6); }, "" },
        { "a class's method", [&] { otherWidget->luaCallLuaField(std::string_view(charlie), 7); }, "c7" },
        { "an object that lacks it", [&] { widget->luaCallLuaField(std::string_view(charlie), 8); }, "" },
        { "the method again", [&] { otherWidget->luaCallLuaField(std::string_view(charlie), 9); }, "c9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run("got = ''"));
        c.call();
        EXPECT_EQ(global("got"), c.got);
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
}

// A call-out's look-up pushes strings, so a collection step may run in it,
// and the finalisers it runs may make call-outs of their own (an object's
// destructor does): those reuse the remembered names' slots, yet the look-up
// goes on with the name it was asked for.
TEST_F(LuaCallOuts, CallOutsMadeByFinalisersInsideALookUpLeaveItsNameAlone)
{
    struct Flooder : public LuaObject
    {
        // Many copies of one name, each at an address of its own.
        std::vector<std::string> names = std::vector<std::string>(2000, "onFlooded");
        bool* destroyed = nullptr;
        ~Flooder() override
        {
            for (const std::string& name : names) {
                try {
                    luaCallLuaField(std::string_view(name));
                } catch (const std::bad_weak_ptr&) {
                }
            }
            *destroyed = true;
        }
    };
    g_luaInterface.declareClass<Flooder>();
    const auto widget = std::make_shared<CallOutWidget>();
    ASSERT_TRUE(run("got = '' function handler(self) got = got .. 'handled' end"));
    g_luaInterface.getGlobal("handler");
    widget->storeLuaFieldFromStack("onVictim");
    const std::string name = "onVictim";
    widget->luaCallLuaField(std::string_view(name));
    ASSERT_EQ(global("got"), "handled");

    // A flooder owned by Lua alone, its ownership checked by a first call-out.
    bool destroyed = false;
    {
        auto flooder = std::make_shared<Flooder>();
        flooder->destroyed = &destroyed;
        flooder->luaCallLuaField("onFlooded");
        g_luaInterface.pushLuaObject(flooder);
        lua_setglobal(L, "flooder");
    }
    // Dropped, and a class table changed, so that the next look-up asks Lua
    // again; then every allocation check runs a whole collection.
    ASSERT_TRUE(run("got = '' flooder = nil LuaObject.unrelated = function() end"));
    ASSERT_FALSE(destroyed);
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 1000000);
    lua_gc(L, LUA_GCRESTART, 0);

    widget->luaCallLuaField(std::string_view(name));
    EXPECT_TRUE(destroyed) << "no collection ran inside the look-up";
    EXPECT_EQ(global("got"), "handled");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

// A call-out on an object whose field table was never given a call-out name
// skips the table: every way a script or native code can put a callback there
// must be seen, each tried on a table that already holds other keys (a
// parent's children).
TEST_F(LuaCallOuts, CallbacksStoredInAFieldTableByAnyRouteAreFound)
{
    auto routes = fieldStoreRoutes("onRoute", "handler");
    routes.push_back({ "the table taken before other stores", "" });
    for (const auto& c : routes) {
        SCOPED_TRACE(c.route);
        restartState();
        ASSERT_TRUE(run("function handler(self) got = 'ran' end"));
        const auto w = markedObject<CallOutWidget>();
        w->storeLuaField("childB", 2);
        EXPECT_EQ(w->luaCallLuaField("onRoute"), 0);
        if (!c.chunk.empty()) {
            ASSERT_TRUE(run(c.chunk));
        } else {
            ASSERT_TRUE(run("early = w:getFieldsTable()"));
            w->storeLuaField("childC", 3);
            ASSERT_TRUE(run("early.onRoute = handler"));
        }
        ASSERT_TRUE(run("got = nil"));
        w->luaCallLuaField("onRoute");
        EXPECT_EQ(global("got"), "ran");
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }

    // Native stores, moved fields included, and a table made anew after its
    // release.
    const auto w = std::make_shared<CallOutWidget>();
    g_luaInterface.getGlobal("handler");
    w->storeLuaFieldFromStack("onStored");
    g_luaInterface.getGlobal("handler");
    w->storeLuaFieldFromStack("onMoved");
    w->moveLuaField("onMoved", "onArrived", std::string("ignored"));
    g_luaInterface.getGlobal("handler");
    w->storeLuaFieldFromStack("onArrived");
    for (const char* name : { "onStored", "onArrived" }) {
        ASSERT_TRUE(run("got = nil"));
        w->luaCallLuaField(name);
        EXPECT_EQ(global("got"), "ran") << name;
    }
    w->releaseLuaFieldsTable();
    g_luaInterface.pushLuaObject(w);
    lua_setglobal(L, "w");
    ASSERT_TRUE(run("got = nil w.onFresh = handler"));
    w->luaCallLuaField("onFresh");
    EXPECT_EQ(global("got"), "ran");
    EXPECT_EQ(w->luaCallLuaField("onStored"), 0);
}

// A finaliser that runs while native code holds a field table on a native
// frame's stack can reach it through debug.getlocal and store a callback in
// it unseen: once a script has used getlocal, call-outs look in every table.
TEST_F(LuaCallOuts, ACallbackStoredThroughANativeFramesStackSlotIsFound)
{
    const auto w = markedObject<CallOutWidget>();
    g_luaInterface.addGlobalFunction("storeOther", [](const std::shared_ptr<CallOutWidget>& o) { o->storeLuaField("other", 2); });
    ASSERT_TRUE(run("got = nil grabbed = false "
                    "local function grab() "
                    "  for level = 2, 30 do "
                    "    if not debug.getinfo(level) then break end "
                    "    local i = 1 "
                    "    while true do "
                    "      local name, value = debug.getlocal(level, i) "
                    "      if not name then break end "
                    "      if type(value) == 'table' and rawget(value, 'marker') == 1 then "
                    "        rawset(value, 'onSneaked', function(self) got = 'sneaked' end) grabbed = true "
                    "      end "
                    "      i = i + 1 "
                    "    end "
                    "  end "
                    "end "
                    "proxy = newproxy(true) getmetatable(proxy).__gc = grab"));
    EXPECT_EQ(w->luaCallLuaField("onSneaked"), 0);
    // Every allocation check runs a whole collection from here on.
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 1000000);
    lua_gc(L, LUA_GCRESTART, 0);
    ASSERT_TRUE(run("proxy = nil storeOther(w)"));
    lua_gc(L, LUA_GCSETPAUSE, 200);
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    ASSERT_EQ(global("grabbed"), "true") << "the finaliser did not find the table on the native frame";
    w->luaCallLuaField("onSneaked");
    EXPECT_EQ(global("got"), "sneaked");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

// rawset, setmetatable and getmetatable, and debug.getmetatable and
// debug.setmetatable, which tell the call-out lookups of changed class
// tables, keep their libraries' results and errors.
TEST_F(LuaCallOuts, RawsetAndSetmetatableBehaveAsTheBaseLibrarysOwn)
{
    const std::string probe =
        "local t = {} local mt = {} "
        "local function try(f) local ok, err = pcall(f) return tostring(ok) .. ' ' .. tostring(err) end "
        "return table.concat({ "
        "tostring(rawset(t, 'k', 1) == t and t.k == 1), tostring(setmetatable(t, mt) == t and getmetatable(t) == mt), "
        "tostring(setmetatable(t, nil) == t and getmetatable(t) == nil), "
        "try(function() rawset(nil, 1, 2) end), try(function() rawset(t, 1) end), try(function() rawset(t, nil, 1) end), "
        "try(function() setmetatable(1, {}) end), try(function() setmetatable(t, 1) end), try(function() setmetatable(t) end), "
        "try(function() setmetatable(setmetatable({}, { __metatable = 1 }), {}) end), "
        "tostring(getmetatable(setmetatable({}, mt)) == mt), tostring(getmetatable(setmetatable({}, { __metatable = 'p' }))), "
        "tostring(getmetatable('').__index == string), tostring(getmetatable({})), tostring(getmetatable(1)), "
        "try(function() getmetatable() end), "
        "tostring(debug.getmetatable(setmetatable({}, { __metatable = 'p' })).__metatable), tostring(debug.getmetatable(1)), "
        "try(function() debug.getmetatable() end), "
        "tostring(debug.setmetatable(t, mt)), tostring(getmetatable(t) == mt), tostring(debug.setmetatable(t, nil)), "
        "tostring(debug.setmetatable(1, nil)), try(function() debug.setmetatable(t, 1) end), "
        "try(function() debug.setmetatable(t) end) }, '|')";
    const std::string expected = evaluateInPlainState(probe);
    EXPECT_NE(expected.find("bad argument #1 to 'rawset'"), std::string::npos) << expected;
    EXPECT_EQ(evaluate(L, probe), expected);
}

// So do debug.getregistry and debug.getlocal, which tell them that a script
// may reach any field table.
TEST_F(LuaCallOuts, GetregistryAndGetlocalBehaveAsTheDebugLibrarysOwn)
{
    const std::string probe =
        "local function try(f, ...) local r = { pcall(f, ...) } for i = 1, #r do r[i] = tostring(r[i]) end "
        "return table.concat(r, ',') end "
        "local function f(a, b) local c = a + b return debug.getlocal(1, 1), debug.getlocal(1, 3), "
        "select('#', debug.getlocal(1, 9)) end "
        "local co = coroutine.create(function(x) local y = x coroutine.yield() end) coroutine.resume(co, 7) "
        "return table.concat({ "
        "tostring(debug.getregistry() ~= nil and type(debug.getregistry()) == 'table'), "
        "table.concat({ f(1, 2) }, ' '), try(debug.getlocal, f, 2), try(debug.getlocal, f, 5), "
        "try(debug.getlocal, co, 1, 1), try(debug.getlocal, co, 1, 2), try(debug.getlocal, co, 5, 1), "
        "try(function() local n, v = debug.getlocal(50, 1) return n, v end), "
        "try(function() local n, v = debug.getlocal() return n, v end), "
        "try(function() local n, v = debug.getlocal(1) return n, v end), "
        "try(function() local n, v = debug.getlocal('x', 1) return n, v end), "
        "try(function() local n, v = debug.getlocal(1, '1') return n, v end), "
        "try(function(...) local n, v = debug.getlocal(1, -1) return n, v end, 'vararg') }, '|')";
    const std::string expected = evaluateInPlainState(probe);
    EXPECT_NE(expected.find("level out of range"), std::string::npos) << expected;
    EXPECT_NE(expected.find("bad argument #2 to 'getlocal'"), std::string::npos) << expected;
    EXPECT_EQ(evaluate(L, probe), expected);
}

// A call-out that wants an object back takes it from a bound factory without
// the userdata a push makes. Whatever the class's "create" holds, the result,
// the log lines and the stack are those of the call through the stack, which
// is what the same call with its results read from the stack gives.
TEST_F(LuaCallOuts, ObjectResultsOfFactoriesAreThoseOfTheStackPath)
{
    g_luaInterface.declareClass<OtherCallOutWidget>();
    const auto kept = std::make_shared<CallOutWidget>();
    g_luaInterface.addClassStaticFunction<CallOutWidget>("made", [] { return std::make_shared<CallOutWidget>(); });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("kept", [kept] { return kept; });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("none", [] { return std::shared_ptr<CallOutWidget>(); });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("throws", []() -> std::shared_ptr<CallOutWidget> {
        throw stdext::exception("no widget today");
    });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("other", [] { return std::make_shared<OtherCallOutWidget>(); });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("given", [kept](int n) { return n == 7 ? kept : nullptr; });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("pushes", LuaCppFunction([kept](LuaInterface* lua) {
        lua->pushLuaObject(kept);
        return 1;
    }));
    g_luaInterface.addClassStaticFunction<CallOutWidget>("text", [] { return std::string("a widget"); });
    const std::string widgetClass = cpp_class_name<CallOutWidget>();

    struct Case
    {
        std::string create;
        // "kept", "new" or "" (none).
        std::string result;
        // Whether reading the result raises the cast error.
        bool castFails = false;
        // A field the result holds in its field table, when not empty.
        std::string field = {};
    };
    const std::vector<Case> cases = {
        { "W.made", "new" },
        { "W.kept", "kept" },
        { "W.none", "" },
        { "W.throws", "" },
        { "W.other", "" },
        { "W.pushes", "kept" },
        { "W.text", "", true },
        { "function() local w = W.made() w.tag = 'set by the script' return w end", "new", false, "set by the script" },
        { "function() return W.kept(), 'second' end", "", true },
        { "function() return 'second', W.kept() end", "kept" },
        { "function() error('no widget from the script') end", "" },
        { "{ function() end }", "", true },
        { "5", "" },
    };
    struct Outcome
    {
        std::shared_ptr<CallOutWidget> object;
        std::string error;
        std::string log;
    };
    const auto outcome = [](const auto& call) {
        Outcome o;
        LogCapture log;
        try {
            o.object = call();
        } catch (const std::exception& e) {
            o.error = e.what();
        }
        for (const std::string& line : log.lines())
            o.log += line + "\n";
        return o;
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run("W = " + widgetClass + " Factory = { create = " + c.create + " }")) << c.create;
        const Outcome throughStack = outcome([] {
            return luaimpl::takeResult<std::shared_ptr<CallOutWidget>>(g_luaInterface.pushAndCallGlobalField("Factory", "create"));
        });
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << c.create;
        const int liveBefore = g_luaInterface.getLiveObjectCount();
        const Outcome result =
            outcome([] { return g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create"); });
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << c.create;
        EXPECT_EQ(result.log, throughStack.log) << c.create;
        EXPECT_EQ(result.error, throughStack.error) << c.create;
        EXPECT_EQ(!result.error.empty(), c.castFails) << c.create;
        EXPECT_EQ(bool(result.object), !c.result.empty()) << c.create;
        EXPECT_EQ(bool(throughStack.object), !c.result.empty()) << c.create;
        EXPECT_EQ(result.object == kept, c.result == "kept") << c.create;
        EXPECT_EQ(throughStack.object == kept, c.result == "kept") << c.create;
        if (!c.field.empty()) {
            result.object->getLuaField("tag");
            EXPECT_EQ(g_luaInterface.popAsString(), c.field);
        }
        // A bound factory's object reaches native code without a userdata.
        if (c.create == "W.made" || c.create == "W.kept") {
            EXPECT_EQ(g_luaInterface.getLiveObjectCount(), liveBefore) << c.create;
        }
    }
    // Nothing to call leaves nothing on the stack either.
    for (const char* absent : { "Factory = nil", "Factory = 5", "Factory = {}" }) {
        ASSERT_TRUE(run(absent));
        EXPECT_FALSE(g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create")) << absent;
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << absent;
    }
    // The factory taking arguments gets them.
    ASSERT_TRUE(run("Factory = { create = W.given }"));
    EXPECT_EQ(g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create", 7), kept);
    EXPECT_FALSE(g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create", 8));
    // The throwing factory's error is logged as a failed call.
    LogCapture log;
    ASSERT_TRUE(run("Factory = { create = W.throws }"));
    EXPECT_FALSE(g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create"));
    const auto failed = log.matching("C++ call failed: no widget today");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(contains(failed[0], "Lua exception: "));
    EXPECT_TRUE(contains(failed[1], "protected lua call failed: "));
}

// A call-out finds its global and the global's field as indexing them in a
// script does: a raw value first, and the metatable's __index only where
// there is none, for the global table, a table and an object alike. Both
// forms of the call (the object taken from the factory and the one read from
// the stack) see every change the scripts make.
TEST_F(LuaCallOuts, CallOutsIndexTheirGlobalAndFieldAsScriptsDo)
{
    const auto kept = std::make_shared<CallOutWidget>();
    g_luaInterface.addClassStaticFunction<CallOutWidget>("kept", [kept] { return kept; });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("made", [] { return std::make_shared<CallOutWidget>(); });
    ASSERT_TRUE(run("W = " + cpp_class_name<CallOutWidget>()));
    struct Case
    {
        const char* setup;
        // Whether the kept object comes back (else nothing does).
        bool found;
        // What the __index spy saw: nil when it was not asked.
        const char* looked;
    };
    const Case cases[] = {
        { "Factory = setmetatable({}, { __index = { create = W.kept } })", true, "nil" },
        { "Factory = setmetatable({}, { __index = function(_, k) looked = k return W.kept end })", true, "create" },
        { "Factory = setmetatable({ create = W.kept }, { __index = function() looked = 'asked' return W.made end })", true,
          "nil" },
        { "Factory = setmetatable({}, { __index = {} })", false, "nil" },
        { "Factory = nil setmetatable(_G, { __index = function(_, k) if k == 'Factory' then looked = k return { create = W.kept } end end })",
          true, "Factory" },
        { "Factory = { create = W.kept } setmetatable(_G, { __index = function(_, k) if k == 'Factory' then looked = k end end })",
          true, "nil" },
        { "Factory = W.made() Factory.create = W.kept", true, "nil" },
        { "Factory = W.made()", false, "nil" },
        // The raw value replaced after a first call is the one called next.
        { "Factory = { create = W.made } Factory.create = W.kept", true, "nil" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("looked = nil ") + c.setup)) << c.setup;
        const auto taken = g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create");
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << c.setup;
        const auto read =
            luaimpl::takeResult<std::shared_ptr<CallOutWidget>>(g_luaInterface.pushAndCallGlobalField("Factory", "create"));
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << c.setup;
        ASSERT_TRUE(run("setmetatable(_G, nil) looked = tostring(looked)"));
        EXPECT_EQ(taken == kept, c.found) << c.setup;
        EXPECT_EQ(read == kept, c.found) << c.setup;
        EXPECT_EQ(bool(taken), c.found) << c.setup;
        EXPECT_EQ(global("looked"), c.looked) << c.setup;
    }
}

// The call that takes an object without a message handler pushed by its
// caller puts one below the function itself, and takes it away with the
// function; a failure clears the frame, as every Lua exception does.
TEST_F(LuaCallOuts, TakingAnObjectWithoutACallersHandler)
{
    const auto kept = std::make_shared<CallOutWidget>();
    g_luaInterface.addClassStaticFunction<CallOutWidget>("kept", [kept] { return kept; });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("throws", []() -> std::shared_ptr<CallOutWidget> {
        throw stdext::exception("no widget today");
    });
    ASSERT_TRUE(run("W = " + cpp_class_name<CallOutWidget>()));
    for (const bool fails : { false, true }) {
        LogCapture log;
        g_luaInterface.pushString("below");
        ASSERT_TRUE(run(fails ? "f = W.throws" : "f = W.kept"));
        g_luaInterface.getGlobal("f");
        LuaInterface::ObjectResult out;
        const int results = g_luaInterface.callHandlersTakingObject(0, out);
        EXPECT_EQ(results, 0) << fails;
        EXPECT_EQ(out.taken, !fails) << fails;
        EXPECT_EQ(out.object == kept, !fails) << fails;
        ASSERT_EQ(g_luaInterface.stackSize(), fails ? 0 : 1) << fails;
        if (!fails) {
            EXPECT_EQ(g_luaInterface.popAsString(), "below");
        }
        const auto failed = log.matching("C++ call failed: no widget today");
        ASSERT_EQ(failed.size(), fails ? 2u : 0u);
        if (fails) {
            EXPECT_TRUE(contains(failed[0], "Lua exception: "));
            EXPECT_TRUE(contains(failed[1], "protected lua call failed: "));
        }
    }
}

// Only the factory the call-out runs hands its object over: the bound calls
// that it makes in turn (a nested call-out, a script run by its constructor)
// give theirs to their own callers.
TEST_F(LuaCallOuts, ObjectResultsGoOnlyToTheCallOutThatAsked)
{
    const auto outer = std::make_shared<CallOutWidget>();
    const auto inner = std::make_shared<CallOutWidget>();
    g_luaInterface.addClassStaticFunction<CallOutWidget>("inner", [inner] { return inner; });
    std::shared_ptr<CallOutWidget> nested;
    g_luaInterface.addClassStaticFunction<CallOutWidget>("outer", [&] {
        nested = g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Inner", "create");
        // A script run meanwhile calls a bound factory too.
        g_luaInterface.callGlobalField("Script", "run");
        return outer;
    });
    const std::string widgetClass = cpp_class_name<CallOutWidget>();
    ASSERT_TRUE(run("W = " + widgetClass + " Inner = { create = W.inner } Outer = { create = W.outer } "
                    "Script = { run = function() local w = W.inner() seen = tostring(w ~= nil) w.mark = 'marked' end }"));
    EXPECT_EQ(g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Outer", "create"), outer);
    EXPECT_EQ(nested, inner);
    EXPECT_EQ(global("seen"), "true");
    inner->getLuaField("mark");
    EXPECT_EQ(g_luaInterface.popAsString(), "marked");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
    // Scripts calling the factory themselves get their object as always.
    ASSERT_TRUE(run("got = W.outer() same = tostring(got == W.outer())"));
    EXPECT_EQ(global("same"), "true");
}

// Hooks on calls and returns run around the bound factory that a call-out
// runs, at its depth: the bound calls that a hook makes give their objects to
// the hook, and the call-out gets the factory's.
TEST_F(LuaCallOuts, HooksAroundAFactoryKeepTheObjectsOfTheirOwnCalls)
{
    const auto kept = std::make_shared<CallOutWidget>();
    const auto made = std::make_shared<CallOutWidget>();
    g_luaInterface.addClassStaticFunction<CallOutWidget>("kept", [kept] { return kept; });
    g_luaInterface.addClassStaticFunction<CallOutWidget>("made", [made] { return made; });
    ASSERT_TRUE(run("W = " + cpp_class_name<CallOutWidget>() + " Factory = { create = W.made }"));
    for (const char* mask : { "c", "r", "cr" }) {
        ASSERT_TRUE(run(std::string("seen = {} debug.sethook(function() seen[#seen + 1] = tostring(W.kept() ~= nil) end, '") +
                        mask + "')"));
        const auto result = g_luaInterface.callGlobalField<std::shared_ptr<CallOutWidget>>("Factory", "create");
        ASSERT_TRUE(run("debug.sethook() seen = table.concat(seen, ' ')"));
        EXPECT_EQ(result, made) << mask;
        const std::string seen = global("seen");
        EXPECT_NE(seen.find("true"), std::string::npos) << mask;
        EXPECT_EQ(seen.find("false"), std::string::npos) << mask << ": " << seen;
        EXPECT_EQ(g_luaInterface.stackSize(), 0) << mask;
    }
}
