// Scripts build and drive real widget trees through the UIWidget class; the
// native side plays the window (input, hover, geometry passes, recording).
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "bindings/framework/FrameworkBindings.h"
#include "runtime/EventDispatcher.h"
#include "graphics/DrawPoolManager.h"
#include "support/LuaTestSupport.h"
#include "stdext/thread.h"
#include "support/GraphicsFixtures.h"
#include "support/ManualClock.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"
#include "zaml/ZAMLDocument.h"

namespace {

// Scripts and native code work on the same widgets here: a chunk leaves them in globals, widget()
// fetches them for native calls, and the handlers report through record() into the Lua table that
// logText() reads.
class UIWidgetBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerUIWidgetBindings();
        // These helpers are globals so that later chunks can call them. family() sets each id
        // before addChild and returns a parent with the children a, b and c in that order, the
        // starting point of the index, focus and lock tables. A failed assertion here keeps the
        // test body from running.
        ASSERT_TRUE(run(R"(
            log = {}
            function record(text) table.insert(log, text) end
            function ids(list)
              local t = {}
              for _, w in ipairs(list) do table.insert(t, w:getId()) end
              return table.concat(t, ' ')
            end
            function family(policy)
              local parent = UIWidget.create()
              parent:setId('parent')
              if policy then parent:setAutoFocusPolicy(policy) end
              for _, id in ipairs({'a', 'b', 'c'}) do
                local w = UIWidget.create()
                w:setId(id)
                parent:addChild(w)
              end
              return parent
            end)")) << lastError;
    }

    // Deferred widget updates run first, since they can hold widgets and need Lua; the interface
    // then lets go of its root before the Lua state closes.
    void TearDown() override
    {
        g_dispatcher.poll();
        g_ui.terminate();
        LuaTest::TearDown();
    }

    // Runs a chunk that must succeed; returns the global "result" as text.
    std::string eval(std::string_view chunk)
    {
        // A fatal assertion cannot be used in a function that returns a value, so after a failed
        // chunk the caller compares whatever "result" held before.
        EXPECT_TRUE(run(chunk)) << lastError;
        return global("result");
    }

    // Joins the recorded events with '|' and starts a new log, so each call returns only what
    // happened since the one before. An empty log gives an empty string.
    std::string logText()
    {
        EXPECT_TRUE(run("logText = table.concat(log, '|') log = {}"));
        return global("logText");
    }

    // The cast reads the value on top of the stack, and the pop afterwards leaves the stack as it
    // was found. The pointer returned shares ownership, so a test that keeps it also keeps the
    // widget alive.
    UIWidgetPtr widget(std::string_view global)
    {
        g_luaInterface.getGlobal(global);
        UIWidgetPtr w;
        luavalue_cast(-1, w);
        g_luaInterface.pop();
        return w;
    }

    // Parses the text as a whole document and returns its first top-level node, so the text must
    // contain at least one.
    static ZAMLNodePtr style(std::string_view text)
    {
        std::istringstream in{ std::string(text) };
        return ZAMLDocument::parse(in, "test.zaui")->children().front();
    }

    // As a member, the clock is built before SetUp and outlives TearDown, so it spans the whole
    // life of the widgets in a test.
    testsupport::ManualClock clock;
};

TEST_F(UIWidgetBindings, ANewWidgetFromCreate)
{
    // The automatic ids are checked against each other, not against fixed numbers, because the
    // counter depends on how many widgets were made earlier. The delay is kept in 16 bits: 70000 -
    // 65536 reads back as 4464. Asking for the index of nil gives -1, and marking the widget as on
    // html does not make it phantom.
    EXPECT_EQ(eval(R"(
        local first = UIWidget.create()
        local w = UIWidget.create(42, 'ignored')
        local n = tonumber(first:getId():match('^widget(%d+)$'))
        result = tostring(w:getId() == 'widget' .. (n + 1)) .. ' ' ..
          tostring(w:getParent() == nil and w:getFirstChild() == nil and w:getLastChild() == nil and
                   w:getNextWidget() == nil and w:getPrevWidget() == nil) .. ' ' ..
          w:getChildCount() .. ' ' .. tostring(w:hasChildren()) .. ' ' .. w:getChildIndex(nil) .. ' ' ..
          tostring(w:isEnabled() and w:isVisible() and w:isExplicitlyEnabled() and w:isExplicitlyVisible() and w:isFocusable()) .. ' ' ..
          tostring(w:isDisabled() or w:isHidden() or w:isChecked() or w:isOn() or w:isPhantom()) .. ' ' ..
          w:getAutoRepeatDelay() .. ' ' .. w:getLastFocusReason() .. ' ' .. w:getAutoFocusPolicy()
        w:setAutoRepeatDelay(70000)
        result = result .. ' ' .. w:getAutoRepeatDelay()
        w:setOnHtml(true)
        result = result .. ' ' .. tostring(w:isOnHtml()) .. ' ' .. tostring(w:isPhantom())
        w:destroy()
        result = result .. ' ' .. tostring(w:isDestroyed()) .. ' ' .. tostring(w:getParent() == nil)
    )"),
              "true true 0 false -1 true false 500 2 2 4464 true false true true");
}

TEST_F(UIWidgetBindings, InsertChildIndexTable)
{
    // Each index gets a fresh family, since an insert changes the list. Positive indices count
    // from 1, and 99 ends up last; 0 appends. Negative ones count back from the end: -1 lands
    // before c, -3 before a, and -9 stops at the front. The inner loop checks that the children's
    // stored positions were renumbered. The expected text has no 'field set', so insertChild,
    // unlike addChild in family(), does not make the child reachable as parent.x.
    EXPECT_EQ(eval(R"(
        local out = {}
        for _, index in ipairs({0, -1, 99, 1, 2, -3, -9}) do
          local parent = family()
          local x = UIWidget.create()
          x:setId('x')
          parent:insertChild(index, x)
          local numbers = ''
          for i, child in ipairs(parent:getChildren()) do
            if parent:getChildIndex(child) ~= i then numbers = ' misnumbered' end
          end
          table.insert(out, index .. ':' .. ids(parent:getChildren()) .. numbers)
          if parent.x ~= nil then table.insert(out, 'field set') end
        end
        result = table.concat(out, ',')
    )"),
              "0:a b c x,-1:a b x c,99:a b c x,1:x a b c,2:a x b c,-3:x a b c,-9:x a b c");
}

TEST_F(UIWidgetBindings, TreeQueriesAndIdFields)
{
    // After b is gone, raising a gives "c a", lowering c keeps that order, and moving a to index 1
    // gives "a c". Reordering must name each child exactly once: {a} is too short, {a, c, b} names
    // a widget that was removed, and {a, a} repeats one, so the order stays "c a" through all
    // three. The list taken before removeChildren is a copy and still has 2 entries when the count
    // is 0.
    EXPECT_EQ(eval(R"(
        local p = family()
        local a, b, c = p:getChildById('a'), p:getChildById('b'), p:getChildById('c')
        local r = {}
        table.insert(r, tostring(p.a == a and p:getChildByIndex(-1) == c and p:getChildByIndex(0) == nil))
        table.insert(r, tostring(c:getNextWidget() == nil and a:getPrevWidget() == nil and b:getNextWidget() == c))
        b:setId('B')
        table.insert(r, tostring(p.b == nil and p.B == b))
        p:removeChild(b)
        table.insert(r, tostring(p.B == nil and b:getParent() == nil) .. ' ' .. ids(p:getChildren()))
        p:raiseChild(a)
        p:lowerChild(c)
        p:moveChildToIndex(a, 1)
        table.insert(r, ids(p:getChildren()))
        p:reorderChildren({a, c})
        table.insert(r, ids(p:getChildren()))
        -- Values that are no widget are skipped, as in every list.
        p:reorderChildren({c, 'junk', a, 7})
        table.insert(r, ids(p:getChildren()))
        -- Still refused: a list that is not exactly the children.
        p:reorderChildren({a})
        p:reorderChildren({a, c, b})
        p:reorderChildren({a, a})
        table.insert(r, ids(p:getChildren()))
        local list = p:getChildren()
        p:removeChildren()
        table.insert(r, #list .. ' ' .. p:getChildCount())
        result = table.concat(r, ',')
    )"),
              "true,true,true,true a c,a c,a c,c a,c a,2 0");
}

// A new id moves the widget's field in its parent's table. Where the
// table's own __newindex takes the widget out of its parent and drops the
// value, and collections run there and in the widget's onIdChange, a widget
// that nothing else holds stays valid to the end of the call.
TEST_F(UIWidgetBindings, ANewIdWhoseStoreDropsTheWidgetLeavesItValid)
{
    // The parent stays owned here for the whole test, so the child's lifetime is the only one in
    // question.
    const auto parent = std::make_shared<UIWidget>();
    g_luaInterface.pushLuaObject(parent);
    lua_setglobal(L, "p");
    auto child = std::make_shared<UIWidget>();
    parent->addChild(child);
    child->setId("a");
    // __newindex runs only for keys the table does not have yet, so it is installed after the id
    // "a" was stored and catches the store of "B". The nil check leaves alone a store that merely
    // clears a field. The double collection is there because an object with a finaliser is freed
    // only in the cycle after the one that ran it.
    ASSERT_TRUE(run(R"(
        p:getChildById('a').onIdChange = function(self, id)
          collectgarbage() collectgarbage()
          record('changed ' .. id .. ' ' .. tostring(self:getParent() == nil))
        end
        setmetatable(p:getFieldsTable(), { __newindex = function(t, k, v)
          if v ~= nil then p:removeChild(v) record('dropped ' .. k) end
          collectgarbage() collectgarbage()
        end }))")) << lastError;
    const std::weak_ptr<UIWidget> weak = child;
    UIWidget* const raw = child.get();
    // With the native owner gone, only the parent and Lua can hold the child. The rename goes
    // through a bare pointer because another shared pointer here would keep the widget alive by
    // itself and the test would prove nothing.
    child.reset();
    raw->setId("B");
    EXPECT_EQ(eval("result = table.concat(log, '|')"), "dropped B|changed B true");
    // The weak pointer is checked with a fatal assertion before the bare pointer is used again, as
    // reading the id of a freed widget would be undefined.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(raw->getId(), "B");
    EXPECT_EQ(parent->getChildCount(), 0);
}

// The first call-out of a name makes its kept strings, so a collection can
// run in its look-up, before the call-out holds the widget. A finaliser run
// there that takes the renamed widget out of its parent (its field, its id,
// its place) and collects what held it must still leave the widget whole
// until the new id's call-out has run.
TEST_F(UIWidgetBindings, ANewIdWhoseCallOutsLookUpRunsAFinaliserDroppingTheWidgetLeavesItValid)
{
    std::vector<std::string> events;
    // Script notes and the native deleter below write to one vector, which puts frees and
    // callbacks in a single order. The vector ends with the test body, before the Lua state does,
    // so the finaliser must be disarmed by then.
    g_luaInterface.addGlobalFunction("note", [&events](const std::string& text) { events.push_back(text); });
    const auto parent = std::make_shared<UIWidget>();
    g_luaInterface.pushLuaObject(parent);
    lua_setglobal(L, "p");
    // The deleter records the exact moment at which the last owner lets go.
    std::shared_ptr<UIWidget> child(new UIWidget, [&events](UIWidget* w) {
        events.push_back("freed");
        delete w;
    });
    parent->addChild(child);
    // The proxy made by arm() has no references, so the next collection runs its finaliser. Until
    // a child named B can be found, that is, until the rename has gone far enough, the finaliser
    // just arms a new proxy. Once it has removed the child it disarms itself, so the removal
    // happens once.
    ASSERT_TRUE(run(R"(
        armed = true
        local function drop()
          local c = p:getChildById('B')
          if c and c:getId() == 'B' then p:removeChild(c) return true end
          return false
        end
        local function arm()
          getmetatable(newproxy(true)).__gc = function()
            if not armed then return end
            if drop() then
              armed = false
              note('dropped')
              collectgarbage() collectgarbage()
            else
              arm()
            end
          end
        end
        arm()
        handler = function(self, id) note('changed ' .. id) end)")) << lastError;
    // The handler is stored while the native pointer still exists; after the reset below, the
    // parent is what keeps the child.
    g_luaInterface.getGlobal("handler");
    child->storeLuaFieldFromStack("onIdChange");
    UIWidget* const raw = child.get();
    child.reset();
    {
        // The block confines the forced collections to the rename, so the finaliser gets its
        // chance in the middle of setId and the chunk that follows runs normally.
        const luatest::CollectionAtEveryCheck collecting(L);
        raw->setId("B");
    }
    // Once what the call-out pushed is collected, nothing holds the widget.
    ASSERT_TRUE(run("armed = false collectgarbage() collectgarbage()")) << lastError;
    EXPECT_EQ(parent->getChildCount(), 0);
    std::string order;
    for (const std::string& event : events)
        order += (order.empty() ? "" : "|") + event;
    // "freed" has to come last: had the removal dropped the final owner, it would stand before
    // "changed B".
    EXPECT_EQ(order, "dropped|changed B|freed");
}

// The parent of a renamed widget that no caller holds is kept by the rename
// itself: a finaliser run as the id's field moves into the parent's new
// table, which takes the widget out of the parent, destroys the parent and
// collects its last other owner, leaves the parent whole until its table has
// the field.
TEST_F(UIWidgetBindings, ANewIdWhoseFieldMoveRunsAFinaliserDroppingTheParentLeavesItValid)
{
    std::vector<std::string> events;
    g_luaInterface.addGlobalFunction("note", [&events](const std::string& text) { events.push_back(text); });
    // The removal's deferred updates hold the parent until they run.
    g_luaInterface.addGlobalFunction("poll", [] { g_dispatcher.poll(); });
    // As above, the deleter marks the moment of release, this time for the parent, while the child
    // is held natively to the end.
    std::shared_ptr<UIWidget> parent(new UIWidget, [&events](UIWidget* w) {
        events.push_back("parent freed");
        delete w;
    });
    const auto child = std::make_shared<UIWidget>();
    parent->addChild(child);
    g_luaInterface.pushLuaObject(parent);
    lua_setglobal(L, "p");
    // From here the Lua global p is the parent's remaining owner outside the rename, and drop()
    // clears it.
    parent.reset();
    // The order inside drop() matters: the removal and the destroy queue updates that hold the
    // parent, so the poll has to run before the collections can take the last of those references.
    // The helper's text appended below makes drop() run from a finaliser.
    ASSERT_TRUE(run(R"(
        function drop()
          p:removeChild(p:getChildren()[1])
          p:destroy()
          p = nil
          poll()
          note('dropped')
          collectgarbage() collectgarbage()
          note('collected')
          return true
        end
        )" + luatest::finaliserAtEachCollection("drop"))) << lastError;
    {
        const luatest::CollectionAtEveryCheck collecting(L);
        child->setId("B");
    }
    // This is written after setId has returned, so a "parent freed" before it means that the
    // parent went during the rename.
    events.push_back("renamed");
    EXPECT_EQ(child->getId(), "B");
    EXPECT_FALSE(child->getParent());
    std::string order;
    for (const std::string& event : events)
        order += (order.empty() ? "" : "|") + event;
    // "collected" before "parent freed" shows that the parent outlived both collections inside the
    // finaliser, and "renamed" after it shows that the rename let go of it on the way out.
    EXPECT_EQ(order, "dropped|collected|parent freed|renamed");
}

// Child ids that no script has read yet still name the children in their
// parent's fields, as renamed, and go with the parent's table: a parent
// destroyed before any read lets its children go.
TEST_F(UIWidgetBindings, ChildIdsNotReadYetNameTheChildrenAndGoWithTheParent)
{
    int freed = 0;
    // Children are added first and named afterwards, so each setId renames a widget that already
    // has a parent. The local pointer ends with each pass, which leaves the parent as the child's
    // owner, and the deleter counts the releases.
    const auto family = [&freed](const std::vector<std::string>& ids) {
        const auto parent = std::make_shared<UIWidget>();
        for (const std::string& id : ids) {
            std::shared_ptr<UIWidget> child(new UIWidget, [&freed](UIWidget* w) {
                ++freed;
                delete w;
            });
            parent->addChild(child);
            child->setId(id);
        }
        return parent;
    };
    {
        const auto parent = family({ "a", "b", "c", "onFocusChange" });
        // Both renames happen before Lua has seen the parent. Renaming a to c gives two children
        // the same id, and the script checks only that p.c names one of them. The id onFocusChange
        // is also a handler's name, yet it must still lead to the child.
        parent->getChildById("b")->setId("B");
        parent->getChildById("a")->setId("c");
        g_luaInterface.pushLuaObject(parent);
        lua_setglobal(L, "p");
        EXPECT_EQ(eval("local function id(w) return w and w:getId() or '-' end "
                       "result = id(p.a) .. id(p.b) .. id(p.B) .. id(p.c) .. id(p.onFocusChange)"),
                  "--Bc" "onFocusChange");
        // Destroying the parent and clearing p removes the script's hold on it; the poll then runs
        // the deferred updates, and only after that can the collection free what they held.
        parent->destroy();
        ASSERT_TRUE(run("p = nil"));
    }
    g_dispatcher.poll();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(freed, 4);
    {
        // This parent is never handed to a script, so its children's ids are still unread when it
        // is destroyed. Two more releases bring the count from 4 to 6.
        const auto parent = family({ "x", "y" });
        parent->destroy();
    }
    g_dispatcher.poll();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(freed, 6);
}

TEST_F(UIWidgetBindings, HoverAndPressedSubStylesMergeAndUndoSeenThroughOnStyleApply)
{
    // The keys are sorted because pairs() visits them in no fixed order, and nested tables are
    // skipped so that the record shows only the plain properties of the node applied.
    ASSERT_TRUE(run(R"(
        root = UIWidget.create()
        button = UIWidget.create()
        root:addChild(button)
        button.onStyleApply = function(self, name, node)
          local keys = {}
          for k, v in pairs(node) do
            if type(v) ~= 'table' then table.insert(keys, k .. '=' .. tostring(v)) end -- sub-styles are tables
          end
          table.sort(keys)
          record(name .. ':' .. table.concat(keys, ','))
        end)"));
    const UIWidgetPtr root = widget("root");
    const UIWidgetPtr button = widget("button");
    // The button covers the root's top left corner, where the hover look-up finds it without the
    // test sending a mouse move.
    root->setRect(Rect(0, 0, 100, 100));
    button->setRect(Rect(0, 0, 20, 20));
    g_ui.setRootWidget(root);
    button->setStyleFromNode(style("Button\n  color: white\n  text-offset: 0 0\n  $hover\n    color: yellow\n"
                                   "  $pressed\n    color: red\n    text-offset: 1 1\n"));
    EXPECT_EQ(logText(), "Button:color=white,text-offset=0 0");
    g_ui.updateHoveredWidget(true);
    g_ui.updatePressedWidget(button);
    g_ui.updatePressedWidget(nullptr, Point(99, 99));
    // The press changes both the colour and the text offset. On release the hover style applies
    // again, but it names only a colour, so the offset returns from the base style and the node
    // carries yellow together with 0 0.
    EXPECT_EQ(logText(), "$hover:color=yellow|$pressed:color=red,text-offset=1 1|$hover:color=yellow,text-offset=0 0");
    EXPECT_EQ(eval("result = tostring(button:isHovered()) .. tostring(button:isPressed()) .. tostring(root:isChildHovered())"),
              "truefalsetrue");
}

TEST_F(UIWidgetBindings, FocusNextChildAndLockChildTables)
{
    // From a with b unfocusable, focus skips to c; from c with rotation it wraps past the end to
    // a; without rotation it stays on c; with no focus set by the script it ends on a. The last
    // step goes back from b to a and reads the reason, 2, that was passed along.
    EXPECT_EQ(eval(R"(
        local out = {}
        -- focused, unfocusable, rotate: who is focused after focusNextChild
        for _, case in ipairs({ {'a', 'b', true}, {'c', 'b', true}, {'c', '', false}, {nil, '', false} }) do
          local p = family()
          for _, id in ipairs({'a', 'b', 'c'}) do
            if case[2]:find(id) then p:getChildById(id):setFocusable(false) end
          end
          if case[1] then p:focusChild(p:getChildById(case[1]), 1) end
          p:focusNextChild(1, case[3])
          table.insert(out, p:getFocusedChild():getId())
        end
        local p = family()
        p:focusChild(p.b, 1)
        p:focusPreviousChild(2, true)
        table.insert(out, p:getFocusedChild():getId() .. p.a:getLastFocusReason())
        result = table.concat(out, ' ')
    )"),
              "c a c a a2");

    // Locks stack, and the latest one decides. Locking b disables a and c; locking c on top swaps
    // only b and c, and a, already disabled, reports nothing. Releasing c puts b's lock back in
    // force, and releasing b enables the other two. step() stores the log and empties it, so each
    // bracket holds the events of one step. The calls on the parent and on the child itself are
    // mixed to show that they share the same locks.
    EXPECT_EQ(eval(R"(
        local p = family()
        for _, id in ipairs({'a', 'b', 'c'}) do
          p[id].onEnabled = function(self, enabled) record(id .. '=' .. tostring(enabled)) end
        end
        local steps = {}
        local function step(name) table.insert(steps, name .. '[' .. table.concat(log, ' ') .. ']') log = {} end
        p:lockChild(p.b) step('lock b')
        p.c:lock() step('lock c')
        p:unlockChild(p.c) step('unlock c')
        p.b:unlock() step('unlock b')
        result = table.concat(steps, ' ') .. ' ' .. p:getFocusedChild():getId() .. ' ' .. tostring(p:isChildLocked(p.b))
    )"),
              "lock b[a=false c=false] lock c[b=false c=true] unlock c[b=true c=false] unlock b[a=true c=true] b false");
}

TEST_F(UIWidgetBindings, KeysTravelThroughAFocusedChain)
{
    // Focus is set at both levels, root to panel and panel to edit, because a key follows the
    // focused child of each widget. The handlers compare themselves with the global stopAt, so
    // later chunks can change who accepts the key without replacing them.
    ASSERT_TRUE(run(R"(
        root = UIWidget.create() root:setId('root')
        panel = UIWidget.create() panel:setId('panel') root:addChild(panel)
        edit = UIWidget.create() edit:setId('edit') panel:addChild(edit)
        other = UIWidget.create() other:setId('other') panel:addChild(other)
        root:focusChild(panel, 2)
        edit:focus()
        for _, w in ipairs({root, panel, edit, other}) do
          w.onKeyDown = function(self, key, mods) record(self:getId() .. ' ' .. key .. ' ' .. mods) return self == stopAt end
        end
        stopAt = panel)"));
    const UIWidgetPtr root = widget("root");
    // The deepest focused widget is asked first. edit declines and panel accepts, so root is not
    // called and the result is true.
    EXPECT_TRUE(root->propagateOnKeyDown(Fw::KeyEnter, Fw::KeyboardShiftModifier));
    EXPECT_EQ(logText(), "edit 5 4|panel 5 4");
    ASSERT_TRUE(run("stopAt = nil other:focus()"));
    // With stopAt nil nobody accepts: the key climbs from other to root and the call returns
    // false. edit stays silent because it no longer has the focus.
    EXPECT_FALSE(root->propagateOnKeyDown(Fw::KeyEnter, 0));
    EXPECT_EQ(logText(), "other 5 0|panel 5 0|root 5 0");
}

TEST_F(UIWidgetBindings, MouseHitListWithAPhantomPanel)
{
    // The panel is added after the button and so lies above it. Being phantom, it takes part in
    // the hit list without covering what is beneath.
    ASSERT_TRUE(run(R"(
        root = UIWidget.create() root:setId('root')
        button = UIWidget.create() button:setId('button') root:addChild(button)
        panel = UIWidget.create() panel:setId('panel') root:addChild(panel)
        panel:setPhantom(true)
        for _, w in ipairs({root, button, panel}) do
          w.onMousePress = function(self) record(self:getId()) return self == button end
        end)"));
    const UIWidgetPtr root = widget("root");
    root->setRect(Rect(0, 0, 100, 100));
    widget("button")->setRect(Rect(10, 10, 20, 20));
    widget("panel")->setRect(Rect(0, 0, 50, 50));
    UIWidgetList list;
    EXPECT_TRUE(root->propagateOnMouseEvent(Point(15, 15), list));
    // The list runs from the top widget down, and the first handler to return true ends the walk.
    // The panel declines and the button accepts, so root records nothing.
    for (const auto& w : list)
        if (w->onMousePress(Point(15, 15), Fw::MouseRightButton))
            break;
    EXPECT_EQ(logText(), "panel|button");
    // The flag of the single look-up decides whether a phantom counts: false passes through to the
    // button, true returns the panel.
    EXPECT_EQ(eval("local l = root:recursiveGetChildrenByPos({x = 15, y = 15}) result = ids(l) .. ' / ' .. "
                   "root:recursiveGetChildByPos({x = 15, y = 15}, false):getId() .. ' ' .. "
                   "root:recursiveGetChildByPos({x = 15, y = 15}, true):getId()"),
              "panel button / button panel");
    ASSERT_TRUE(run("panel:setPhantom(false)"));
    // The walk adds to the list, so it is emptied for the size to count the second walk alone.
    list.clear();
    root->propagateOnMouseEvent(Point(15, 15), list);
    EXPECT_EQ(list.size(), 2u); // the panel hides the button
}

TEST_F(UIWidgetBindings, DoubleClickInside200MillisecondsAndNoneAt250)
{
    clock.setMillis(1000);
    ASSERT_TRUE(run(R"(
        w = UIWidget.create()
        w.onMousePress = function(self, pos, button) record('press ' .. pos.x) end
        w.onDoubleClick = function(self, pos) record('double ' .. pos.x) return true end)"));
    const UIWidgetPtr w = widget("w");
    // The presses fall at 2000, 2150, 3150 and 3400. The second comes 150 ms after the first and
    // counts as a double click; its handler returns true, so no press is recorded for it. The gaps
    // of 1000 and 250 ms are too long, which makes the last two plain presses.
    clock.setMillis(2000);
    w->onMousePress(Point(1, 1), Fw::MouseLeftButton);
    clock.advanceMillis(150);
    w->onMousePress(Point(2, 2), Fw::MouseLeftButton);
    clock.advanceMillis(1000);
    w->onMousePress(Point(3, 3), Fw::MouseLeftButton);
    clock.advanceMillis(250);
    w->onMousePress(Point(4, 4), Fw::MouseLeftButton);
    EXPECT_EQ(logText(), "press 1|double 2|press 3|press 4");
    EXPECT_EQ(eval("local p = w:getLastClickPosition() result = p.x .. ',' .. p.y"), "4,4");
}

TEST_F(UIWidgetBindings, OneGeometryEventPerBatchOfRectChanges)
{
    // The two callbacks take their rectangles in opposite order, resize the old one first and
    // geometry the new one first, and the recorded text keeps each order.
    ASSERT_TRUE(run(R"(
        w = UIWidget.create()
        local function r(rect) return rect.x .. ',' .. rect.y .. ',' .. rect.width .. ',' .. rect.height end
        w.onResize = function(self, old, new) record('resize ' .. r(old) .. ' ' .. r(new)) end
        w.onGeometryChange = function(self, new, old) record('geometry ' .. r(new) .. ' ' .. r(old)) end)"));
    const UIWidgetPtr w = widget("w");
    for (int i = 1; i <= 5; ++i)
        w->setRect(Rect(i, i, 10 * i, 10));
    // The five changes wait in the dispatcher as one event, which runs here. It reports the
    // rectangle from before the first change, 0,0,0,0, and the last one, 5,5,50,10, with none of
    // the steps between.
    g_dispatcher.poll();
    EXPECT_EQ(logText(), "resize 0,0,0,0 5,5,50,10|geometry 5,5,50,10 0,0,0,0");
}

TEST_F(UIWidgetBindings, CallbacksFromAPoolThreadAreRefused)
{
    ASSERT_TRUE(run("w = UIWidget.create() w.onClick = function() record('clicked') return true end"));
    const UIWidgetPtr w = widget("w");
    const int16_t saved = g_luaThreadIndex.load();
    // The short-lived thread registers itself as the Lua thread, which turns the test's own thread
    // into a foreign one. Joining makes sure that the store has happened before the click.
    std::thread([] { g_luaThreadIndex.store(stdext::thread_index()); }).join();
    luatest::LogCapture capture;
    const bool handled = w->onClick(Point(0, 0));
    // The saved index goes back before logText(), which has to run a chunk again.
    g_luaThreadIndex.store(saved);
    EXPECT_FALSE(handled);
    EXPECT_EQ(capture.matching("luaCallLuaField(onClick) is being called outside the context of the lua call.").size(), 1u);
    EXPECT_EQ(logText(), "");
}

TEST_F(UIWidgetBindings, RecordedPoolShowsClipRotationOpacityAndDebugBoxes)
{
    g_drawPool.init(32);
    // faint sits inside inner, and inner inside clip, so clipping and opacity pass down through
    // the levels; turned hangs directly on root and has the focus that the debug boxes show.
    ASSERT_TRUE(run(R"(
        root = UIWidget.create()
        clip = UIWidget.create() root:addChild(clip)
        inner = UIWidget.create() clip:addChild(inner)
        faint = UIWidget.create() inner:addChild(faint)
        turned = UIWidget.create() root:addChild(turned)
        root:focusChild(turned, 2))"));
    const UIWidgetPtr root = widget("root");
    const UIWidgetPtr clip = widget("clip");
    const UIWidgetPtr inner = widget("inner");
    const UIWidgetPtr faint = widget("faint");
    const UIWidgetPtr turned = widget("turned");
    root->setRect(Rect(0, 0, 200, 200));
    // Clipping uses the area inside the padding: 5 on each side turns (10, 10, 40, 40) into (15,
    // 15, 30, 30), which cuts off the much larger inner widget.
    clip->setRect(Rect(10, 10, 40, 40));
    clip->setClipping(true);
    clip->setPadding(5, 5, 5, 5);
    inner->setRect(Rect(0, 0, 100, 100));
    inner->setOpacity(0.6f);
    faint->setRect(Rect(0, 0, 30, 30));
    faint->setOpacity(0.9f);
    turned->setRect(Rect(100, 100, 20, 20));
    turned->setRotation(180.0f);
    // Each widget has a colour of its own, which is how its draw is found again in the recorded
    // list.
    const Color innerColor(0.3f, 0.3f, 0.3f), faintColor(0.4f, 0.4f, 0.4f), turnedColor(0.5f, 0.5f, 0.5f);
    inner->setBackgroundColor(innerColor);
    faint->setBackgroundColor(faintColor);
    turned->setBackgroundColor(turnedColor);
    g_ui.setRootWidget(root);
    g_ui.setDebugBoxesDrawing(true);
    g_ui.render();
    const auto& draws = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    // Returns the first draw of the colour, or null, as a pointer into the pool's own list, so the
    // results can be used only until the pool is terminated below.
    auto find = [&](const Color& color) -> const DrawPool::QueuedDraw* {
        for (const auto& d : draws)
            if (d.state.color == color)
                return &d;
        return nullptr;
    };
    // A missing draw has to stop the test here, as the checks below follow these pointers.
    ASSERT_TRUE(find(innerColor) && find(faintColor) && find(turnedColor));
    EXPECT_EQ(find(innerColor)->state.clipRect, Rect(15, 15, 30, 30));
    EXPECT_FLOAT_EQ(find(innerColor)->state.opacity, 0.6f);
    EXPECT_FLOAT_EQ(find(faintColor)->state.opacity, 0.6f); // the parent's lower opacity stays
    const Matrix3& m = find(turnedColor)->state.transformMatrix;
    EXPECT_NEAR(m.at(0, 0), -1.0f, 1e-5);
    // The widget covers 100 to 119, and (100 + 119) / 2 in whole numbers is 109. A half turn maps
    // x to 2 * 109 - x, hence the offset of 218.
    EXPECT_NEAR(m.at(2, 0), 218.0f, 1e-3); // a half turn about (109, 109)
    EXPECT_TRUE(find(Color(1.0f, 1.0f, 0.0f, 1.0f))); // the focused child's box
    EXPECT_TRUE(find(Color(0.0f, 1.0f, 0.0f, 1.0f)));
    // The interface and the pool are globals, so the debug flag is cleared and both are shut down
    // before the next test.
    g_ui.setDebugBoxesDrawing(false);
    g_ui.terminate();
    g_drawPool.terminate();
}

// Misuse from scripts gives a Lua error or the documented no-op, never a crash.
TEST_F(UIWidgetBindings, BadInputFromScripts)
{
    struct Case
    {
        const char* chunk;
        const char* error; // nullptr: must run without error
    };
    // Each chunk builds its own widgets, so a row does not depend on those before it. Rows without
    // an error text check the resulting tree with assert, which turns a wrong state into a failed
    // run.
    const Case cases[] = {
        // destroyed inside its own callback
        { "local w = UIWidget.create() local p = UIWidget.create() p:addChild(w) "
          "w.onDestroy = function(self) self:destroy() p:addChild(self) end w:destroy() "
          "assert(p:getChildCount() == 0)", nullptr },
        { "local p = UIWidget.create() local w = UIWidget.create() p:addChild(w) "
          "w.onFocusChange = function(self) self:destroy() end p:focusChild(w, 0) "
          "assert(w:isDestroyed() and p:getFocusedChild() == nil)", nullptr },
        // reparented under its own child
        { "local p = UIWidget.create() local c = UIWidget.create() p:addChild(c) "
          "c:addChild(p) c:insertChild(1, p) p:setParent(c) p:setParent(p) p:addChild(p) "
          "assert(p:getParent() == nil and c:getChildCount() == 0 and p:getChildCount() == 1)", nullptr },
        // wrong kinds of argument and self
        { "UIWidget.create():addChild(42)", "attempt to cast a 'number' lua value to" },
        { "UIWidget.create():focusChild(nil, {})", "attempt to cast a 'table' lua value to" },
        { "UIWidget.addChild(nil, UIWidget.create())", "failed to call a member function because the passed object is nil" },
        { "UIWidget.getId(io.stdout)", "attempt to cast a 'userdata' lua value to" },
        { "UIWidget.create():reorderChildren(42)", "attempt to cast a 'number' lua value to" },
        { "UIWidget.create():getChildByIndex(2^40)", nullptr },
        { "UIWidget.create():moveChildToIndex(UIWidget.create(), -2^31)", nullptr },
        { "UIWidget.create():getChildByState('x')", "attempt to cast a 'string' lua value to" },
    };
    for (const Case& c : cases) {
        // For rows that must fail, both the failure and a fragment of its message are checked, so
        // an unrelated Lua error does not pass as the expected one.
        const bool ok = run(c.chunk);
        if (c.error)
            EXPECT_TRUE(!ok && luatest::contains(lastError, c.error)) << c.chunk << ": " << lastError;
        else
            EXPECT_TRUE(ok) << c.chunk << ": " << lastError;
    }

    // Every bound function with a destroyed widget as self and as arguments.
    EXPECT_TRUE(run(R"(
        local dead = UIWidget.create()
        local live = UIWidget.create()
        live:addChild(dead)
        dead:destroy()
        dead:destroy()
        local names = {}
        for name, f in pairs(UIWidget) do
          if type(f) == 'function' and name ~= 'create' then table.insert(names, name) end
        end
        table.sort(names)
        count = 0
        for _, name in ipairs(names) do
          for _, args in ipairs({ {dead, dead, dead}, {dead, 1, dead}, {live, dead, 1}, {dead, {x = 1, y = 1}, true},
                                  {live, 1, dead}, {dead, {dead}, 0} }) do
            pcall(UIWidget[name], unpack(args))
            count = count + 1
          end
        end
        assert(dead:isDestroyed() and dead:getParent() == nil and dead:getChildCount() == 0)
    )")) << lastError;
    // Six argument lists are tried per function, so a count above 600 needs at least 101 bound
    // functions. This keeps the loop from passing on a nearly empty table, since pcall hides the
    // errors of the single calls.
    EXPECT_GT(std::stoi(global("count")), 600);
}

TEST_F(UIWidgetBindings, ImagePropertiesReadBackAsTheyWereSet)
{
    // The file must exist before the script sets it as a source, since the texture size reported
    // afterwards, 32x16, is read from it.
    write("i32x16.png", testsupport::solidPng(32, 16, 0xffffffffu));
    // With no source, the sizes and the rectangle are all 0, and setting an empty source returns
    // to that state. The image rectangle reads back with the offset added: 10 wide from x = 2 ends
    // at 2 + 10 - 1 = 11, and 10 high from y = 3 ends at 12. Setting the left border to 3 leaves
    // the top one at 0, joined as "03". The colour's last two hex digits are its alpha, 80 in hex
    // being 128.
    EXPECT_EQ(eval(R"(
        local w = UIWidget.create()
        local r = w:getImageRect()
        local parts = { '[' .. w:getImageSource() .. ']', w:getImageTextureWidth(), w:getImageTextureHeight(),
                        r.x, r.y, r.width, r.height, w:getImageWidth() }
        w:setImageSource('/i32x16.png')
        table.insert(parts, w:getImageSource() .. ' ' .. w:getImageTextureWidth() .. 'x' .. w:getImageTextureHeight())
        w:setImageSource('')
        table.insert(parts, '[' .. w:getImageSource() .. '] ' .. w:getImageTextureWidth())
        w:setImageRect({x = 0, y = 0, width = 10, height = 10})
        w:setImageOffset({x = 2, y = 3})
        local o = w:getImageRect()
        table.insert(parts, o.x .. ',' .. o.y .. ',' .. (o.x + o.width - 1) .. ',' .. (o.y + o.height - 1))
        w:setImageBorder(0)
        w:setImageBorderLeft(3)
        table.insert(parts, w:getImageBorderTop() .. w:getImageBorderLeft())
        w:setImageFixedRatio(true)
        w:setImageSmooth(true)
        table.insert(parts, tostring(w:isImageFixedRatio()) .. tostring(w:isImageSmooth()) .. tostring(w:isImageAutoResize()))
        w:setImageColor('#ff000080')
        local c = w:getImageColor()
        table.insert(parts, c.r .. ' ' .. c.a)
        result = table.concat(parts, ' ')
    )"),
              "[] 0 0 0 0 0 0 0 /i32x16.png 32x16 [] 0 2,3,11,12 03 truetruefalse 255 128");
}

} // namespace
