// Script-visible objects: class tables, field tables, accessors, pushes.

#include "support/LuaTestSupport.h"

#include <cstring>
#include <functional>

using namespace luatest;

// Checks how C++ objects behave in scripts: methods found through their class, fields kept in a
// table per object, accessors that stand in for fields, and the moment an object dies. ObjWidget
// offers a text, a virtual kind and a static count of destroyed instances, and ObjTextEdit derives
// from it to show inheritance. The LuaObjects fixture declares the classes in SetUp, which has to
// happen before a test pushes an object, and setGlobalObject then hands one to scripts. Tests
// mostly act from one side, Lua or C++, and read the effect from the other. The later ones run
// finalisers in the middle of an operation to see what that operation then finds.
class ObjWidget : public LuaObject
{
public:
    ~ObjWidget() override { ++destroyed; }
    std::string getText() const { return text; }
    void setText(const std::string& t) { text = t; }
    virtual int kind() const { return 1; }
    // Runs a script that drops every reference to this object and calls its
    // __gc, then reads its own state: it must still be alive.
    int dropSelf()
    {
        const int before = destroyed;
        const bool ran = luaL_dostring(g_luaInterface.getLuaState(),
                                       "getmetatable(w).__gc(w) w = nil collectgarbage() collectgarbage()") == 0;
        // True only if the script ran, no widget was destroyed during it and text still reads
        // "alive". The caller must therefore set that text and publish the object as the global w
        // first.
        aliveDuringCall = ran && destroyed == before && text == "alive";
        return static_cast<int>(text.size());
    }

    std::string text;
    // The count carries over from test to test, so a test either resets it or compares it with a
    // value read beforehand.
    static inline int destroyed = 0;
    // Static, because the object may already be gone when the test reads the result.
    static inline bool aliveDuringCall = false;
};

class ObjTextEdit : public ObjWidget
{
public:
    // Not bound itself: scripts reach it through the kind bound for ObjWidget.
    int kind() const override { return 2; }
};

namespace objtest {
// Sits in a namespace so that its class name has a qualifier that could be lost.
class Inner : public LuaObject {};
}

class LuaObjects : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_luaInterface.declareClass<ObjWidget>();
        g_luaInterface.addClassMemberFunction<ObjWidget>("getText", &ObjWidget::getText);
        g_luaInterface.addClassMemberFunction<ObjWidget>("setText", &ObjWidget::setText);
        g_luaInterface.addClassMemberFunction<ObjWidget>("kind", &ObjWidget::kind);
        g_luaInterface.addClassMemberFunction<ObjWidget>("dropSelf", &ObjWidget::dropSelf);
        // No functions are added for ObjTextEdit, so the widget methods a script calls on it come
        // by inheritance.
        g_luaInterface.declareClass<ObjTextEdit, ObjWidget>();
        g_luaInterface.declareClass<objtest::Inner>();
    }

    // Each call makes a new userdata, so one object set under two names gives two distinct Lua
    // values. The userdata shares ownership of the object until it is collected, not just until
    // the global is cleared.
    void setGlobalObject(const char* name, const LuaObjectPtr& object)
    {
        g_luaInterface.pushLuaObject(object);
        lua_setglobal(L, name);
    }
};

TEST_F(LuaObjects, ClassNamesAreDemangledAndNotStripped)
{
    EXPECT_EQ(std::make_shared<ObjTextEdit>()->getClassName(), "ObjTextEdit");
    const auto inner = std::make_shared<objtest::Inner>();
    setGlobalObject("inner", inner);
    ASSERT_TRUE(run("name = inner:getClassName()"));
    EXPECT_EQ(global("name"), "objtest::Inner");
    // The qualified name is also the key of the metatable: the class name followed by "_mt" is a
    // global.
    lua_getglobal(L, "objtest::Inner_mt");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
}

TEST_F(LuaObjects, FieldsLiveInTheObjectsOwnTable)
{
    const auto w = std::make_shared<ObjWidget>();
    setGlobalObject("w", w);
    // The fields table is made on the first assignment, so the call before w.x = 5 gives nil,
    // which global() reads back as an empty string. A number key and its string form name the same
    // field: what is stored as w[1] is read as w['1'].
    ASSERT_TRUE(run("before = w:getFieldsTable() w.x = 5 x = w.x t = w:getFieldsTable() tx = t.x"
                    " w[1] = 'one' one = w['1'] none1 = LuaObject.getFieldsTable() none2 = LuaObject.getFieldsTable(3)"));
    EXPECT_EQ(global("before"), "");
    EXPECT_EQ(global("x"), "5");
    EXPECT_EQ(global("tx"), "5");
    EXPECT_EQ(global("one"), "one");
    EXPECT_EQ(global("none1"), "");
    EXPECT_EQ(global("none2"), "");
    // A reference of 0 or more means the table exists; -1 stands for none.
    EXPECT_GE(w->getFieldsTableRef(), 0);
}

TEST_F(LuaObjects, MethodsAreInheritedAndDispatchVirtually)
{
    const auto e = std::make_shared<ObjTextEdit>();
    setGlobalObject("e", e);
    // kind is bound with a pointer to the base's member, and calling through it still dispatches
    // virtually, so k is 2 and not 1.
    ASSERT_TRUE(run("e:setText('hi') t = e:getText() k = e:kind()"));
    EXPECT_EQ(global("t"), "hi");
    EXPECT_EQ(global("k"), "2");
    EXPECT_EQ(e->text, "hi");
}

TEST_F(LuaObjects, AssignedFieldHidesTheMethodForThatObjectOnly)
{
    const auto a = std::make_shared<ObjWidget>();
    const auto b = std::make_shared<ObjWidget>();
    setGlobalObject("a", a);
    setGlobalObject("b", b);
    // The function lands in a's own fields, which are searched before the class methods, so b
    // still gets the bound getText.
    ASSERT_TRUE(run("a.getText = function() return 'mine' end ta = a:getText() b:setText('real') tb = b:getText()"));
    EXPECT_EQ(global("ta"), "mine");
    EXPECT_EQ(global("tb"), "real");
}

TEST_F(LuaObjects, FieldMethodAccessorsAreInheritedByDerivedClasses)
{
    const std::string widgetClass = cpp_class_name<ObjWidget>();
    const auto e = std::make_shared<ObjTextEdit>();
    setGlobalObject("e", e);
    // The accessor table is a global named after the class; the alias WFM lets the chunks below
    // use it without building that name in.
    lua_getglobal(L, (widgetClass + "_fieldmethods").c_str());
    lua_setglobal(L, "WFM");
    // Reading e.area calls get_area with e as self, and writing it calls set_area. The setter
    // takes the 9, so e never gets a fields table and t is nil.
    ASSERT_TRUE(run("WFM.get_area = function(self) return 'area of ' .. self:getText() end "
                    "WFM.set_area = function(self, v) stored = v end "
                    "e:setText('e') area = e.area e.area = 9 t = e:getFieldsTable()"));
    EXPECT_EQ(global("area"), "area of e");
    EXPECT_EQ(global("stored"), "9");
    EXPECT_EQ(global("t"), "");
}

TEST_F(LuaObjects, AccessorsStoredWithRawsetAreFoundFirstThing)
{
    const auto w = std::make_shared<ObjWidget>();
    setGlobalObject("w", w);
    lua_getglobal(L, (cpp_class_name<ObjWidget>() + "_fieldmethods").c_str());
    lua_setglobal(L, "WFM");
    // No accessor was ever assigned normally in this state.
    ASSERT_TRUE(run("rawset(WFM, 'get_size', function(self) return 'raw size' end) "
                    "rawset(WFM, 'set_size', function(self, v) stored = v end) "
                    "size = w.size w.size = 4 t = w:getFieldsTable()"));
    // rawset skips any __newindex, so the look-up cannot depend on having noticed an accessor
    // being assigned.
    EXPECT_EQ(global("size"), "raw size");
    EXPECT_EQ(global("stored"), "4");
    EXPECT_EQ(global("t"), "") << "the setter took the value, not the fields table";
}

TEST_F(LuaObjects, AFailingAccessorReadsNil)
{
    const auto w = std::make_shared<ObjWidget>();
    setGlobalObject("w", w);
    lua_getglobal(L, (cpp_class_name<ObjWidget>() + "_fieldmethods").c_str());
    lua_setglobal(L, "WFM");
    LogCapture log;
    ASSERT_TRUE(run("WFM.get_broken = function() error('accessor broke') end v = w.broken after = 1"));
    // The error ends at the accessor's protected call: the read gives nil, the chunk goes on to
    // after = 1, and the failure is logged once.
    EXPECT_EQ(global("v"), "");
    EXPECT_EQ(global("after"), "1");
    EXPECT_EQ(log.matching("protected lua call failed: ").size(), 1u);
}

TEST_F(LuaObjects, TwoPushesOfOneObjectAreEqualButDistinctKeys)
{
    const auto w = std::make_shared<ObjWidget>();
    setGlobalObject("p1", w);
    setGlobalObject("p2", w);
    setGlobalObject("other", std::make_shared<ObjWidget>());
    // == goes through __eq and compares the objects, while rawequal and table keys ignore
    // metamethods and see two userdata. The table therefore ends with two entries for one object.
    ASSERT_TRUE(run("eq = p1 == p2 raw = rawequal(p1, p2) ne = p1 == other t = {} t[p1] = 1 t[p2] = 2 n = 0 "
                    "for _ in pairs(t) do n = n + 1 end"));
    EXPECT_EQ(global("eq"), "true");
    EXPECT_EQ(global("raw"), "false");
    EXPECT_EQ(global("ne"), "false");
    EXPECT_EQ(global("n"), "2");
}

TEST_F(LuaObjects, CollectingTheLastUserdataDestroysTheObjectAndItsFieldTable)
{
    ObjWidget::destroyed = 0;
    const int liveBefore = g_luaInterface.getLiveObjectCount();
    {
        auto w = std::make_shared<ObjWidget>();
        setGlobalObject("w", w);
    }
    // By now the userdata is the only owner. Storing data first gives the object a fields table,
    // so its destruction has one to release as well; clearing w alone destroys nothing until the
    // collection below.
    ASSERT_TRUE(run("w.data = {} w = nil"));
    EXPECT_EQ(g_luaInterface.getLiveObjectCount(), liveBefore + 1);
    g_luaInterface.collectGarbage();
    EXPECT_EQ(ObjWidget::destroyed, 1);
    EXPECT_EQ(g_luaInterface.getLiveObjectCount(), liveBefore);
}

TEST_F(LuaObjects, MetatablesAreCachedPerDynamicType)
{
    // Held as a pointer to the base, so the metatable has to be chosen by the object's dynamic
    // type.
    const LuaObjectPtr asBase = std::make_shared<ObjTextEdit>();
    setGlobalObject("e", asBase);
    ASSERT_TRUE(run("k = e:kind() cls = e:getClassName()"));
    EXPECT_EQ(global("k"), "2");
    // Replacing the global later does not change what objects of a pushed type get.
    ASSERT_TRUE(run("_G['" + cpp_class_name<ObjTextEdit>() + "_mt'] = nil"));
    setGlobalObject("e2", std::make_shared<ObjTextEdit>());
    ASSERT_TRUE(run("k2 = e2:kind()"));
    EXPECT_EQ(global("k2"), "2");
}

TEST_F(LuaObjects, NativeFieldStorageIsSharedWithScripts)
{
    const auto w = std::make_shared<ObjWidget>();
    // Stored before the object has ever been pushed, so the native store has to create the fields
    // table itself.
    w->storeLuaField("child", std::string("value"));
    setGlobalObject("w", w);
    ASSERT_TRUE(run("c = w.child w.fromLua = 3"));
    EXPECT_EQ(global("c"), "value");
    // getLuaField leaves the value on the Lua stack, and popAsString takes it off again.
    w->getLuaField("fromLua");
    EXPECT_EQ(g_luaInterface.popAsString(), "3");
    w->clearLuaField("child");
    ASSERT_TRUE(run("c = w.child"));
    EXPECT_EQ(global("c"), "");
    // Releasing drops the whole table, fromLua included, and puts the reference back to -1, so the
    // object looks as if no field was ever set.
    w->releaseLuaFieldsTable();
    EXPECT_EQ(w->getFieldsTableRef(), -1);
    ASSERT_TRUE(run("t = w:getFieldsTable()"));
    EXPECT_EQ(global("t"), "");
}

// A moved field's old key goes however it was stored.
TEST_F(LuaObjects, AMovedFieldClearsItsOldKeyHoweverThatWasStored)
{
    auto routes = fieldStoreRoutes("old", "'set'");
    // The empty chunk marks the route that stores from C++ in the loop below.
    routes.push_back({ "native", "" });
    for (const auto& c : routes) {
        SCOPED_TRACE(c.route);
        // Comes before the object is made, so that nothing stored on one route can answer for the
        // next.
        restartState();
        const auto w = markedObject<ObjWidget>();
        if (!c.chunk.empty())
            ASSERT_TRUE(run(c.chunk));
        else
            w->storeLuaField("old", std::string("set"));
        ASSERT_TRUE(run("before = w.old"));
        EXPECT_EQ(global("before"), "set");
        // The value put under new is the one passed here, not the one old held: "set" goes and
        // "moved" arrives, while marker must stay untouched.
        w->moveLuaField("old", "new", std::string("moved"));
        ASSERT_TRUE(run("old, new, marker = w.old, w.new, w.marker"));
        EXPECT_EQ(global("old"), "");
        EXPECT_EQ(global("new"), "moved");
        EXPECT_EQ(global("marker"), "1");
        EXPECT_EQ(g_luaInterface.stackSize(), 0);
    }
}

TEST_F(LuaObjects, ForeignUserdataIsNeverReadAsAnObject)
{
    LogCapture log;
    ASSERT_TRUE(run("ok, err = pcall(" + cpp_class_name<ObjWidget>() + "_mt.__index, io.stdout, 'getText') "
                    "ok2, err2 = pcall(LuaObject.getClassName, io.stdout) t = LuaObject.getFieldsTable(io.stdout)"));
    EXPECT_EQ(global("ok2"), "false");
    // A function that needs an object raises a cast error for a foreign userdata, whereas
    // getFieldsTable answers nil for the same value.
    EXPECT_TRUE(contains(global("err2"), "attempt to cast a 'userdata' lua value to 'std::shared_ptr<LuaObject>'")) << global("err2");
    EXPECT_EQ(global("t"), "");
}

// Values made to look like objects: a light userdata, a userdata of exactly
// an object's payload size filled with a pointer pattern, and io.stdout, each
// given an object metatable. None may be read as an object.
TEST_F(LuaObjects, UserdataWithAnObjectMetatableButNotMadeAsAnObjectIsRefused)
{
    const std::string mt = cpp_class_name<ObjWidget>() + "_mt";
    auto* forged = static_cast<unsigned char*>(lua_newuserdata(L, sizeof(LuaInterface::ObjectUserdata)));
    // The size matches a real payload, so a check by size alone would accept this and then follow
    // 0x41 bytes as a pointer.
    std::memset(forged, 0x41, sizeof(LuaInterface::ObjectUserdata));
    lua_getglobal(L, mt.c_str());
    lua_setmetatable(L, -2);
    lua_setglobal(L, "forged");
    static char lightTarget = 0;
    lua_pushlightuserdata(L, &lightTarget);
    lua_setglobal(L, "light");
    // Light userdata share one metatable in Lua, so the first call changes it for the whole state.
    // __eq is called directly because == on a value and itself never consults the metamethod.
    const std::string script =
        "debug.setmetatable(light, " + mt + ") debug.setmetatable(io.stdout, " + mt + ") "
        "local values = { light, forged, io.stdout } "
        "local m = " + mt + " "
        "local fns = { ObjWidget.getText, ObjWidget.kind, LuaObject.getClassName } "
        "failed, badText, other = 0, 0, 0 "
        "for _, v in ipairs(values) do "
        "  for _, f in ipairs(fns) do "
        "    local ok, err = pcall(f, v) "
        "    if ok then other = other + 1 "
        "    elseif string.find(err, \"attempt to cast a 'userdata' lua value to 'std::shared_ptr<\", 1, true) then failed = failed + 1 "
        "    else badText = badText + 1 print(err) end "
        "  end "
        "  if LuaObject.getFieldsTable(v) ~= nil or m.__index(v, 'text') ~= nil then other = other + 1 end "
        "  if m.__eq(v, v) then other = other + 1 end "
        "  m.__newindex(v, 'x', 1) m.__gc(v) "
        "end";
    // The chunk ends each round with __newindex and __gc outside any pcall, so an error from
    // either would fail this run; they have to ignore such values quietly.
    ASSERT_TRUE(run(script));
    // Three values times three functions, each refused with the cast error.
    EXPECT_EQ(global("failed"), "9");
    EXPECT_EQ(global("badText"), "0");
    // Counts a call that succeeded, a read that gave something or an __eq that held, so even a
    // forged value compared with itself must not be equal.
    EXPECT_EQ(global("other"), "0");
    EXPECT_EQ(g_luaInterface.stackSize(), 0);
}

// Missing from the declarations in SetUp, so no metatable exists for it.
class ObjUndeclared : public LuaObject {};

TEST_F(LuaObjects, PushingAnObjectOfAnUndeclaredClassIsFatal)
{
    // The push runs in a child process, so its exit does not end the test run. The message is
    // matched as a regular expression, hence the escaped plus and question marks.
    EXPECT_EXIT(g_luaInterface.pushLuaObject(std::make_shared<ObjUndeclared>()), ::testing::ExitedWithCode(255),
                "metatable for class 'ObjUndeclared' not found, did you bind the C\\+\\+ class\\?");
}

TEST_F(LuaObjects, AnObjectReleasedByItsScriptDuringACallLivesUntilTheCallEnds)
{
    const int destroyedBefore = ObjWidget::destroyed;
    {
        auto widget = std::make_shared<ObjWidget>();
        widget->text = "alive";
        setGlobalObject("w", widget);
    }
    // The global w is the only owner when the call starts, and dropSelf clears it and runs __gc
    // from inside. The call itself must hold a share until it returns.
    ASSERT_TRUE(run("n = w:dropSelf()"));
    EXPECT_TRUE(ObjWidget::aliveDuringCall);
    EXPECT_EQ(global("n"), "5");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Exactly one more: the script's direct __gc call and the collector's later one must not
    // destroy the object twice.
    EXPECT_EQ(ObjWidget::destroyed, destroyedBefore + 1);
    EXPECT_EQ(g_luaInterface.getNativeCallDepth(), 0);
}

TEST_F(LuaObjects, CallOutsFindTheirFieldAsIndexingDoesAndMakeNoUserdataForAMissingOne)
{
    const auto w = std::make_shared<ObjWidget>();
    setGlobalObject("w", w);
    const std::string widgetClass = cpp_class_name<ObjWidget>();
    lua_getglobal(L, widgetClass.c_str());
    lua_setglobal(L, "W");
    lua_getglobal(L, (widgetClass + "_fieldmethods").c_str());
    lua_setglobal(L, "WFM");
    // Puts a handler in each place a field can come from: the object, its class, and an accessor
    // that returns the function to call. onHidden exists in both class and object, where the
    // object's own wins.
    ASSERT_TRUE(run("w.onOwn = function(self, n) own = n; ownSelf = self == w end "
                    "W.onClass = function(self, n) class = n end "
                    "WFM.get_onAccessor = function(self) return function(s, n) accessor = n end end "
                    "W.onHidden = function() hidden = 'class' end w.onHidden = function() hidden = 'own' end"));

    const int objects = g_luaInterface.getLiveObjectCount();
    // A missing field gives no results, and the object must not be pushed as self before the
    // look-up, since that would raise the live count.
    EXPECT_EQ(w->luaCallLuaField("onMissing", 1), 0);
    EXPECT_EQ(g_luaInterface.getLiveObjectCount(), objects) << "nothing was made for fields that are not there";

    for (const char* field : { "onOwn", "onClass", "onAccessor", "onHidden" }) {
        // The object goes in as self ahead of the 7. The number of results depends on the handler,
        // so the returned count is what gets popped to keep the stack level.
        const int results = w->luaCallLuaField(field, 7);
        g_luaInterface.pop(results);
    }
    EXPECT_EQ(global("own"), "7");
    EXPECT_EQ(global("ownSelf"), "true");
    EXPECT_EQ(global("class"), "7");
    EXPECT_EQ(global("accessor"), "7");
    EXPECT_EQ(global("hidden"), "own");
    // A derived class finds its base's methods.
    g_luaInterface.pop(std::make_shared<ObjTextEdit>()->luaCallLuaField("onClass", 8));
    EXPECT_EQ(global("class"), "8");
    EXPECT_EQ(lua_gettop(L), 0);
}

namespace {

// An object with the text given, for the moves into another's fields.
std::shared_ptr<ObjWidget> textObject(const char* text)
{
    auto object = std::make_shared<ObjWidget>();
    object->text = text;
    return object;
}

} // namespace

// An object moved into a field (as a child's id does) is found by every way
// of reading the table, and is kept alive by it meanwhile.
TEST_F(LuaObjects, AnObjectMovedIntoAFieldIsFoundByEveryReadOfTheTable)
{
    // Makes a reader that runs the chunk and returns what it left in r. The chunk finds the object
    // through the global w, so the widget argument goes unused.
    const auto viaScript = [this](const char* chunk) {
        return [this, chunk](ObjWidget&) {
            EXPECT_TRUE(run(chunk)) << lastError;
            return global("r");
        };
    };
    // Several routes use rawget or pairs, which skip __index, so the child must really be in the
    // table and not merely be supplied on indexing.
    const struct
    {
        const char* route;
        std::function<std::string(ObjWidget&)> read;
    } routes[] = {
        { "indexing", viaScript("r = w.onMoved:getText()") },
        { "the table handed out", viaScript("r = rawget(w:getFieldsTable(), 'onMoved'):getText()") },
        { "pairs over the table handed out",
          viaScript("for k, v in pairs(w:getFieldsTable()) do if k == 'onMoved' then r = v:getText() end end") },
        { "the registry", viaScript("for _, t in pairs(debug.getregistry()) do if type(t) == 'table' and rawget(t, 'marker') == 1 "
                                    "then r = rawget(t, 'onMoved'):getText() end end") },
        { "a native read",
          [this](ObjWidget& w) {
              w.getLuaField("onMoved");
              // Takes the value off the stack and names it, so that a script can call its method.
              lua_setglobal(L, "v");
              EXPECT_TRUE(run("r = v:getText()")) << lastError;
              return global("r");
          } },
        { "a script's store under another key", viaScript("w.other = 1 r = rawget(w:getFieldsTable(), 'onMoved'):getText()") },
        { "a native store under another key",
          [&](ObjWidget& w) {
              // A further native store must leave the moved object in place and visible to rawget.
              w.storeLuaField("other", 1);
              return viaScript("r = rawget(w:getFieldsTable(), 'onMoved'):getText()")(w);
          } },
        { "a call-out of its key",
          [](ObjWidget& w) {
              const LogCapture log;
              // The child is not callable, so a failed attempt in the log is the sign that the
              // call-out found it under this key.
              w.luaCallLuaField("onMoved");
              return log.matching("attempt to call").empty() ? std::string("not called") : std::string("child");
          } },
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.route);
        restartState();
        const auto w = markedObject<ObjWidget>();
        // Read after restartState(), because ending the previous state can destroy widgets left
        // over from the last route.
        const int destroyedBefore = ObjWidget::destroyed;
        auto child = textObject("child");
        w->moveLuaField("none", "onMoved", std::shared_ptr<ObjWidget>(child));
        // Leaves the field as the child's only owner, so the full collection that follows would
        // destroy it if the field held no share.
        child.reset();
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(ObjWidget::destroyed, destroyedBefore) << "the field keeps the object";
        EXPECT_EQ(c.read(*w), "child");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// A finaliser that runs while a script indexes an object (as the accessor's
// name is made) and releases the object's field table leaves the field
// unfound, as if released before the look-up.
TEST_F(LuaObjects, AFinaliserReleasingTheTableWhileAScriptIndexesTheObjectLeavesTheFieldUnfound)
{
    for (const bool moved : { false, true }) {
        SCOPED_TRACE(moved ? "an object moved in" : "an object stored");
        restartState();
        const auto w = markedObject<ObjWidget>();
        g_luaInterface.addGlobalFunction("release", [&w] { w->releaseLuaFieldsTable(); });
        // armed limits the finaliser to a single release at the wanted time: act does nothing
        // while it is false and clears it before releasing.
        ASSERT_TRUE(run("armed = false function act() if not armed then return false end armed = false release() return true end " +
                        finaliserAtEachCollection("act")))
            << lastError;
        const auto c = textObject("c");
        if (moved)
            w->moveLuaField("none", "c", std::shared_ptr<ObjWidget>(c));
        else
            w->storeLuaField("c", c);
        {
            const CollectionAtEveryCheck collecting(L);
            // Armed in the same chunk right before the read, so the release falls within the
            // look-up and not during the set-up.
            ASSERT_TRUE(run("armed = true v = w.c")) << lastError;
        }
        ASSERT_TRUE(run("armed = false r = tostring(v) .. tostring(w.marker)")) << lastError;
        // marker is nil as well as v, so the whole table has gone and not just the one field.
        EXPECT_EQ(global("r"), "nilnil");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

// A move decides between its raw stores and ordinary ones once everything it
// allocates is made: a finaliser run meanwhile that takes the table and gives
// it a metatable sees the new key's store through its __newindex, as any
// store after it would, and the old key (which the table holds) cleared.
TEST_F(LuaObjects, AMoveStoresThroughAMetatableAFinaliserGaveTheTableMeanwhile)
{
    const struct
    {
        const char* route;
        // A chunk that leaves the object's fields table in the global t; the registry route
        // recognises it by its marker of 1.
        const char* reach;
    } routes[] = {
        { "the table handed out", "t = w:getFieldsTable()" },
        { "the registry", "for _, x in pairs(debug.getregistry()) do if type(x) == 'table' and rawget(x, 'marker') == 1 then t = x end end" },
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.route);
        restartState();
        const auto w = markedObject<ObjWidget>();
        w->storeLuaField("old", 1);
        // The __newindex records the key and stores nothing, so a store that goes through it shows
        // up in seen and stays missing from the table.
        ASSERT_TRUE(run("armed = false seen = 'none' function act() if not armed then return false end armed = false " +
                        std::string(c.reach) +
                        " setmetatable(t, { __newindex = function(_, k) seen = k end }) return true end " +
                        finaliserAtEachCollection("act")))
            << lastError;
        {
            const CollectionAtEveryCheck collecting(L);
            // Set through the C API, with no chunk to compile in between, so that the move is what
            // sets the finaliser off.
            lua_pushboolean(L, 1);
            lua_setglobal(L, "armed");
            w->moveLuaField("old", "new", textObject("moved"));
        }
        // rawget skips the new metatable and so shows what the table really holds.
        ASSERT_TRUE(run("armed = false local v = t and rawget(t, 'new') r = tostring(t ~= nil) .. ' ' .. "
                        "(v and v:getText() or 'missing') .. ' ' .. tostring(rawget(t, 'old')) .. ' ' .. seen"))
            << lastError;
        // In order: the finaliser reached the table, new was caught by __newindex and never
        // landed, old is cleared, and the key seen is new. Lua consults __newindex only for absent
        // keys, so clearing old, which was present, left no mark in seen.
        EXPECT_EQ(global("r"), "true missing nil new");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}
