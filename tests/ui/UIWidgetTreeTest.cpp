// The widget tree: ids, children and their position numbers, the id fields
// of the parent's Lua table, destruction.
#include "support/UIWidgetTestSupport.h"

#include <functional>
#include <utility>

#include "ui/UIAnchorLayout.h"

namespace {

using uitest::WidgetTest;
using WidgetTree = WidgetTest;

std::string ids(const UIWidgetPtr& parent)
{
    std::string text;
    for (const UIWidgetPtr& child : parent->getChildren())
        text += (text.empty() ? "" : " ") + child->getId();
    return text;
}

void expectNumbered(const UIWidgetPtr& parent)
{
    int position = 1;
    for (const UIWidgetPtr& child : parent->getChildren())
        EXPECT_EQ(child->getPositionNumber(), position++) << child->getId();
}

// A child moved from one to two (listed after "a") whose call-outs on the
// way tried once each to add and insert it into two again.
void expectMovedOnce(const UIWidgetPtr& one, const UIWidgetPtr& two, const UIWidgetPtr& child, const luatest::LogCapture& log)
{
    EXPECT_EQ(ids(two), "a child");
    EXPECT_EQ(one->getChildCount(), 0);
    EXPECT_EQ(child->getParent(), two);
    expectNumbered(two);
    EXPECT_EQ(log.matching("attempt to add a child again into a UIWidget").size(), 1u);
    EXPECT_EQ(log.matching("attempt to insert a child again into a UIWidget").size(), 1u);
}

TEST_F(WidgetTree, AutomaticIdsCountUpAcrossWidgets)
{
    const auto a = make();
    const auto b = make();
    const int first = std::stoi(a->getId().substr(6));
    EXPECT_EQ(a->getId(), "widget" + std::to_string(first));
    EXPECT_EQ(b->getId(), "widget" + std::to_string(first + 1));
    EXPECT_FALSE(a->hasCustomId());
    EXPECT_EQ(a->getSource(), ":0"); // made outside any Lua call
}

TEST_F(WidgetTree, InsertChildPlacesByIndexAndRenumbersEveryChild)
{
    struct Case
    {
        int index;
        const char* order;
    };
    const Case cases[] = {
        { 0, "a b c x" }, { -1, "a b x c" }, { 99, "a b c x" }, { 1, "x a b c" }, { 2, "a x b c" }, { -3, "x a b c" }, { -9, "x a b c" },
    };
    for (const Case& c : cases) {
        const auto parent = make("parent");
        make("a", parent);
        make("b", parent);
        make("c", parent);
        const auto x = make("x");
        parent->insertChild(c.index, x);
        EXPECT_EQ(ids(parent), c.order) << "index " << c.index;
        EXPECT_EQ(x->getParent(), parent);
        expectNumbered(parent);
    }
}

TEST_F(WidgetTree, AddChildGivesAnAnchorLayoutAndLooksChildrenUpById)
{
    const auto parent = make("parent");
    EXPECT_FALSE(parent->getLayout());
    const auto first = make("same", parent);
    ASSERT_TRUE(parent->getLayout());
    EXPECT_TRUE(parent->getLayout()->isUIAnchorLayout());
    const auto second = make("same", parent);
    EXPECT_EQ(parent->getChildById("same"), second);
    parent->removeChild(first);
    EXPECT_EQ(parent->getChildById("same"), nullptr); // the entry goes, whoever it named
}

TEST_F(WidgetTree, ExplicitIdsAreFieldsOfTheParentTable)
{
    const auto parent = make("parent");
    const auto child = make({}, parent);
    expose("parent", parent);
    child->setId("A");
    EXPECT_TRUE(run("ok = parent.A ~= nil"));
    EXPECT_EQ(global("ok"), "true");
    child->setId("B");
    EXPECT_TRUE(run("ok = parent.A == nil and parent.B ~= nil"));
    EXPECT_EQ(global("ok"), "true");
    parent->removeChild(child);
    EXPECT_TRUE(run("ok = parent.B == nil"));
    EXPECT_EQ(global("ok"), "true");
    parent->insertChild(1, child);
    EXPECT_TRUE(run("ok = parent.B == nil"));
    EXPECT_EQ(global("ok"), "true");
    const auto added = make("C");
    parent->addChild(added);
    EXPECT_TRUE(run("ok = parent.C ~= nil"));
    EXPECT_EQ(global("ok"), "true");
}

// A new id takes the old id's entry away, whichever sibling it named, and
// replaces a sibling's entry under the new id.
TEST_F(WidgetTree, ANewIdTakesTheOldEntryAndReplacesTheNewOne)
{
    struct Case
    {
        std::vector<std::string> ids;
        size_t renamed;
        std::string newId;
        std::vector<std::pair<std::string, int>> lookups; // id, child index (-1: none)
    };
    const Case cases[] = {
        { { "a", "b" }, 0, "z", { { "a", -1 }, { "z", 0 }, { "b", 1 } } },
        { { "same", "same" }, 0, "x", { { "same", -1 }, { "x", 0 } } },
        { { "same", "same" }, 1, "x", { { "same", -1 }, { "x", 1 } } },
        { { "a", "b" }, 1, "a", { { "a", 1 }, { "b", -1 } } },
    };
    for (const Case& c : cases) {
        const auto parent = make("parent");
        std::vector<UIWidgetPtr> children;
        for (const std::string& id : c.ids)
            children.push_back(make(id, parent));
        children[c.renamed]->setId(c.newId);
        EXPECT_EQ(children[c.renamed]->getId(), c.newId);
        for (const auto& [id, index] : c.lookups)
            EXPECT_EQ(parent->getChildById(id), index < 0 ? nullptr : children[size_t(index)])
                << "renaming child " << c.renamed << " to " << c.newId << ", looking up " << id;
        EXPECT_EQ(parent->getChildCount(), static_cast<int>(c.ids.size()));
    }
}

// A parent that only the tree holds may be destroyed and let go of by a
// finaliser run as a child goes into it (the child's id field is stored in
// the parent's table, a Lua allocation): the parent stays whole until the
// addition is done with it.
TEST_F(WidgetTree, AParentDroppedByAFinaliserWhileAChildGoesInOutlivesTheAddition)
{
    std::vector<std::string> events;
    bool armed = false;
    const auto host = make("host");
    std::shared_ptr<UIWidget> parent(new UIWidget, [&events](UIWidget* w) {
        events.push_back("freed");
        delete w;
    });
    parent->setId("parent");
    host->addChild(parent);
    const auto child = make("child");
    // Native, so that no script handle holds the parent till a later collection.
    g_luaInterface.addGlobalFunction("dropParent", [&]() {
        if (!std::exchange(armed, false))
            return false;
        const UIWidgetPtr dropped = host->getChildById("parent");
        dropped->destroy();
        events.push_back("dropped");
        return true;
    });
    ASSERT_TRUE(run(luatest::finaliserAtEachCollection("dropParent"))) << lastError;
    poll();
    UIWidget* const raw = parent.get();
    parent.reset();
    armed = true;
    {
        const luatest::CollectionAtEveryCheck collecting(L);
        raw->addChild(child);
    }
    events.push_back("added");
    poll();
    std::string order;
    for (const std::string& event : events)
        order += (order.empty() ? "" : "|") + event;
    EXPECT_EQ(order, "dropped|freed|added");
    EXPECT_EQ(host->getChildCount(), 0);
    EXPECT_TRUE(child->isDestroyed());
}

// The field of the old id is cleared as a nil store into the parent's table:
// a value a script put there goes, and the table's own __newindex sees it.
TEST_F(WidgetTree, ANewIdClearsTheOldIdsFieldAsANilStore)
{
    const auto parent = make("parent");
    const auto child = make({}, parent);
    const auto other = make({}, parent);
    expose("parent", parent);
    ASSERT_TRUE(run("old = '" + child->getId() + "' parent[old] = 'mine'"));
    child->setId("A");
    ASSERT_TRUE(run("cleared = parent[old] == nil"));
    EXPECT_EQ(global("cleared"), "true");
    ASSERT_TRUE(run("seen = {} setmetatable(parent:getFieldsTable(), { __newindex = function(t, k, v) "
                    "seen[#seen + 1] = tostring(k) .. '=' .. tostring(v) rawset(t, k, v) end })"));
    const std::string old = other->getId();
    other->setId("B");
    ASSERT_TRUE(run("saw = seen[1]"));
    EXPECT_EQ(global("saw"), old + "=nil");
}

// However a script reached the parent's table to give it a metatable (the
// table handed out, the registry, a native frame's stack slot), the old id's
// field is cleared through it and the new one stored through it.
TEST_F(WidgetTree, ANewIdGoesThroughAMetatableGivenByAnyRoute)
{
    const std::vector<std::pair<std::string, std::string>> routes = {
        { "handed out", "local t = parent:getFieldsTable()" },
        { "registry", "local t for _, v in pairs(debug.getregistry()) do "
                      "if type(v) == 'table' and rawget(v, 'marker') == marker then t = v end end" },
    };
    int marker = 0;
    for (const auto& [route, find] : routes) {
        const auto parent = make("parent");
        const auto first = make({}, parent);
        first->setId("first");
        const auto child = make({}, parent);
        expose("parent", parent);
        parent->storeLuaField("marker", ++marker);
        ASSERT_TRUE(run("marker = " + std::to_string(marker)));
        ASSERT_TRUE(run(find + " seen = {} setmetatable(t, { __newindex = function(t, k, v) "
                               "seen[#seen + 1] = tostring(k) .. '=' .. tostring(v ~= nil) rawset(t, k, v) end })"))
            << route;
        const std::string old = child->getId();
        child->setId("B");
        ASSERT_TRUE(run("saw = table.concat(seen, ' ') .. ' ' .. tostring(parent.B ~= nil)")) << route;
        EXPECT_EQ(global("saw"), old + "=false B=true true") << route;
    }
}

TEST_F(WidgetTree, RefusedChildrenLeaveTheTreeAsItWas)
{
    luatest::LogCapture log;
    const auto parent = make("parent");
    const auto child = make("child", parent);
    const auto grandChild = make("grandChild", child);
    parent->addChild(nullptr);
    parent->addChild(child);
    grandChild->addChild(parent); // its own ancestor
    child->insertChild(1, child);
    parent->setParent(grandChild);
    const auto dead = make("dead");
    dead->destroy();
    parent->addChild(dead);
    parent->removeChild(make("stranger"));
    EXPECT_EQ(ids(parent), "child");
    EXPECT_EQ(ids(child), "grandChild");
    EXPECT_EQ(grandChild->getChildCount(), 0);
    EXPECT_FALSE(parent->getParent());
    EXPECT_EQ(log.matching("attempt to add a null child into a UIWidget").size(), 1u);
    EXPECT_EQ(log.matching("attempt to add a child again into a UIWidget").size(), 1u);
    EXPECT_EQ(log.matching("into its own subtree").size(), 3u);
    EXPECT_EQ(log.matching("attempt to add a destroyed child into a UIWidget").size(), 1u);
    EXPECT_EQ(log.matching("attempt to remove an unknown child from a UIWidget").size(), 1u);
}

TEST_F(WidgetTree, RaiseLowerMoveAndReorderKeepPositionNumbers)
{
    const auto parent = make("parent");
    const auto a = make("a", parent);
    const auto b = make("b", parent);
    const auto c = make("c", parent);
    parent->raiseChild(a);
    EXPECT_EQ(ids(parent), "b c a");
    parent->lowerChild(c);
    EXPECT_EQ(ids(parent), "c b a");
    parent->moveChildToIndex(c, 3);
    EXPECT_EQ(ids(parent), "b a c");
    expectNumbered(parent);
    luatest::LogCapture log;
    parent->moveChildToIndex(c, 4);
    EXPECT_EQ(log.matching("moving c to index 4 on parent").size(), 1u);
    parent->reorderChildren({ c, b });
    parent->reorderChildren({ c, b, make("stranger") });
    parent->reorderChildren({ c, c, b });
    EXPECT_EQ(log.matching("Invalid parameter for reorderChildren").size(), 3u);
    EXPECT_EQ(ids(parent), "b a c");
    parent->reorderChildren({ c, b, a });
    EXPECT_EQ(ids(parent), "c b a");
    // The numbers stay until the next renumbering operation.
    EXPECT_EQ(c->getPositionNumber(), 3);
    parent->raiseChild(a);
    expectNumbered(parent);
    poll();
    EXPECT_TRUE(c->isFirst());
    EXPECT_TRUE(a->isLast());
}

TEST_F(WidgetTree, ReparentingMovesTheChildBetweenParents)
{
    const auto one = make("one");
    const auto two = make("two");
    const auto child = make("child", one);
    child->setParent(two);
    EXPECT_EQ(one->getChildCount(), 0);
    EXPECT_EQ(ids(two), "child");
    EXPECT_EQ(child->getParent(), two);
    child->setParent(nullptr);
    EXPECT_EQ(two->getChildCount(), 0);
    EXPECT_EQ(child->getPositionNumber(), -1);
}

// Runs a callable once from its child focus call-out, standing in for a
// script's "onChildFocusChange".
class FocusCallOutWidget : public UIWidget
{
public:
    std::function<void()> onChildFocus;

protected:
    void onChildFocusChange(const UIWidgetPtr& focused, const UIWidgetPtr& unfocused, uint8_t reason) override
    {
        UIWidget::onChildFocusChange(focused, unfocused, reason);
        if (onChildFocus)
            std::exchange(onChildFocus, nullptr)();
    }
};

// A parent "one" with the call-out above, and its focused child "child".
class FocusedChildTree : public WidgetTree
{
protected:
    void SetUp() override
    {
        WidgetTree::SetUp();
        g_luaInterface.declareClass<FocusCallOutWidget, UIWidget>();
        one = std::make_shared<FocusCallOutWidget>();
        child = make("child", one);
        one->focusChild(child, Fw::ActiveFocusReason);
    }

    std::shared_ptr<FocusCallOutWidget> one;
    UIWidgetPtr child;
};

TEST_F(FocusedChildTree, AChildOnItsWayFromAnotherParentIsNotTakenTwice)
{
    // Leaving the old parent takes the child's focus there, whose call-out
    // adds and inserts the child again: the new parent already lists it
    // (the child still links to the old one), so both are refused.
    luatest::LogCapture log;
    const auto two = make("two");
    make("a", two);
    one->onChildFocus = [&] {
        two->addChild(child);
        two->insertChild(1, child);
    };
    two->addChild(child);
    EXPECT_FALSE(one->onChildFocus ? true : false) << "the call-out did not run";
    expectMovedOnce(one, two, child, log);
}

TEST_F(WidgetTree, AChildThatHasLeftItsOldParentIsStillListedByTheNewOne)
{
    // Leaving the old parent's list clears the child's link and position
    // number while the new parent already lists it; the child's position
    // states change then, and the style they bring runs its script, which
    // asks about the child and tries to add and insert it again.
    luatest::LogCapture log;
    g_luaInterface.addClassMemberFunction<UIWidget>("getParent", &UIWidget::getParent);
    g_luaInterface.addClassMemberFunction<UIWidget>("hasChild", &UIWidget::hasChild);
    g_luaInterface.addClassMemberFunction<UIWidget>("addChild", &UIWidget::addChild);
    g_luaInterface.addClassMemberFunction<UIWidget>("insertChild", &UIWidget::insertChild);
    const auto one = make("one");
    const auto child = make("child", one);
    child->setStyleFromNode(parseStyle("Child\n  $!first\n    opacity: 0.5\n"));
    const auto two = make("two");
    make("a", two);
    expose("child", child);
    expose("two", two);
    ASSERT_TRUE(run("function child:onStyleApply()\n"
                    "  if self:getParent() ~= nil or armed == false then return end\n"
                    "  armed = false\n"
                    "  listed = tostring(two:hasChild(self))\n"
                    "  two:addChild(self)\n"
                    "  two:insertChild(1, self)\n"
                    "end"));
    two->addChild(child);
    ASSERT_EQ(global("armed"), "false") << "the call-out did not run";
    EXPECT_EQ(global("listed"), "true");
    expectMovedOnce(one, two, child, log);
}

TEST_F(FocusedChildTree, AWidgetDestroyedOnItsWayToAnotherParentStaysListedThere)
{
    // The destroy's removal takes the child's focus, whose call-out inserts
    // the child into two (insertion takes destroyed children); the teardown
    // then clears the child's link while two lists it. Inserted into three
    // as well, it is listed twice, its link naming three: each list still
    // knows it until it removes it itself.
    luatest::LogCapture log;
    const auto two = make("two");
    const auto three = make("three");
    one->onChildFocus = [&] { two->insertChild(1, child); };
    child->destroy();
    ASSERT_FALSE(one->onChildFocus ? true : false) << "the call-out did not run";
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_FALSE(child->getParent());
    EXPECT_FALSE(one->hasChild(child));
    EXPECT_TRUE(two->hasChild(child));

    three->insertChild(1, child);
    EXPECT_EQ(child->getParent(), three);
    EXPECT_TRUE(two->hasChild(child));
    EXPECT_TRUE(three->hasChild(child));
    two->insertChild(1, child);
    three->insertChild(1, child);
    EXPECT_EQ(log.matching("attempt to insert a child again into a UIWidget").size(), 2u);

    three->removeChild(child);
    EXPECT_FALSE(three->hasChild(child));
    EXPECT_TRUE(two->hasChild(child));
    two->removeChild(child);
    EXPECT_FALSE(two->hasChild(child));
    two->removeChild(child);
    EXPECT_EQ(log.matching("attempt to remove an unknown child from a UIWidget").size(), 1u);
    EXPECT_EQ(ids(two), "");
    EXPECT_EQ(ids(three), "");
}

TEST_F(WidgetTree, AWidgetLetGoByItsListInAnyWayCanBeTakenOnceByAnother)
{
    // However a list lets the widget go, the widget is a child of nobody
    // after: another parent takes it, once, and the old one no longer has it.
    struct Case
    {
        const char* way;
        std::function<void(const UIWidgetPtr& parent, const UIWidgetPtr& child)> letGo;
    };
    const Case cases[] = {
        { "removeChild", [](const UIWidgetPtr& p, const UIWidgetPtr& c) { p->removeChild(c); } },
        { "removeChildren", [](const UIWidgetPtr& p, const UIWidgetPtr&) { p->removeChildren(); } },
        { "destroyChildren", [](const UIWidgetPtr& p, const UIWidgetPtr&) { p->destroyChildren(); } },
        { "parent destroyed", [](const UIWidgetPtr& p, const UIWidgetPtr&) { p->destroy(); } },
        { "setParent(nil)", [](const UIWidgetPtr&, const UIWidgetPtr& c) { c->setParent(nullptr); } },
        { "moved away and back out", [](const UIWidgetPtr&, const UIWidgetPtr& c) {
             const auto other = make("other");
             other->addChild(c);
             other->removeChild(c);
         } },
    };
    for (const Case& c : cases) {
        luatest::LogCapture log;
        const auto parent = make("parent");
        make("first", parent);
        const auto child = make("child", parent);
        make("last", parent);
        c.letGo(parent, child);
        EXPECT_FALSE(parent->hasChild(child)) << c.way;
        const auto fresh = make("fresh");
        fresh->insertChild(1, child); // takes destroyed children too
        fresh->insertChild(1, child);
        EXPECT_TRUE(fresh->hasChild(child)) << c.way;
        EXPECT_FALSE(parent->hasChild(child)) << c.way;
        EXPECT_EQ(ids(fresh), "child") << c.way;
        EXPECT_EQ(child->getParent(), fresh) << c.way;
        EXPECT_EQ(log.matching("attempt to insert a child again into a UIWidget").size(), 1u) << c.way;
    }
}

// Runs a callable once from its layout-update call-out.
class LayoutCallOutWidget : public UIWidget
{
public:
    std::function<void()> onLayout;

protected:
    void onLayoutUpdate() override
    {
        UIWidget::onLayoutUpdate();
        if (onLayout)
            std::exchange(onLayout, nullptr)();
    }
};

TEST_F(WidgetTree, AFormerLastChildTakenOutByTheAdditionsCallOutLivesThroughIt)
{
    // The addition's layout update takes the former last child out in some
    // way that drops every other share of it; the addition still recomputes
    // its middle and last states at the end, and only then lets it go.
    struct Case
    {
        const char* way;
        std::function<void(const UIWidgetPtr& parent, const UIWidgetPtr& last)> takeOut;
        const char* childrenAfter;
    };
    const Case cases[] = {
        { "removeChild", [](const UIWidgetPtr& p, const UIWidgetPtr& l) { p->removeChild(l); }, "first added" },
        { "destroy", [](const UIWidgetPtr&, const UIWidgetPtr& l) { l->destroy(); }, "first added" },
        { "destroyChildren", [](const UIWidgetPtr& p, const UIWidgetPtr&) { p->destroyChildren(); }, "" },
        { "parent destroyed", [](const UIWidgetPtr& p, const UIWidgetPtr&) { p->destroy(); }, "" },
        { "moved to another parent that is destroyed", [](const UIWidgetPtr&, const UIWidgetPtr& l) {
             const auto other = make("other");
             other->addChild(l);
             other->destroy();
         }, "first added" },
    };
    g_luaInterface.declareClass<LayoutCallOutWidget, UIWidget>();
    for (const Case& c : cases) {
        luatest::LogCapture log;
        const auto parent = std::make_shared<LayoutCallOutWidget>();
        make("first", parent);
        std::weak_ptr<UIWidget> weakLast;
        {
            const auto last = std::make_shared<UIWidget>();
            parent->addChild(last);
            weakLast = last;
        }
        bool aliveInCallOut = false;
        parent->onLayout = [&] {
            c.takeOut(parent, weakLast.lock());
            aliveInCallOut = !weakLast.expired();
        };
        const auto added = std::make_shared<UIWidget>();
        added->setId("added");
        parent->addChild(added);
        ASSERT_FALSE(parent->onLayout ? true : false) << c.way << ": the call-out did not run";
        EXPECT_TRUE(aliveInCallOut) << c.way;
        EXPECT_TRUE(weakLast.expired()) << c.way;
        EXPECT_EQ(ids(parent), c.childrenAfter) << c.way;
        expectNumbered(parent);
    }
}

TEST_F(WidgetTree, AChildAddedOrInsertedFromAnotherParentTakesItsNewPosition)
{
    struct Case
    {
        int insertAt; // 0: added at the end
        const char* order;
        int position;
    };
    const Case cases[] = { { 0, "a b child", 3 }, { 1, "child a b", 1 }, { 2, "a child b", 2 } };
    for (const Case& c : cases) {
        const auto one = make("one");
        const auto child = make("child", one);
        make("stays", one);
        const auto two = make("two");
        make("a", two);
        make("b", two);
        if (c.insertAt == 0)
            two->addChild(child);
        else
            two->insertChild(c.insertAt, child);
        EXPECT_EQ(ids(one), "stays");
        EXPECT_EQ(ids(two), c.order);
        EXPECT_EQ(child->getParent(), two);
        EXPECT_EQ(two->getChildIndex(child), c.position) << c.order;
        expectNumbered(one);
        expectNumbered(two);
        poll();
        EXPECT_EQ(child->isFirst(), c.position == 1) << c.order;
        EXPECT_EQ(child->isLast(), c.position == 3) << c.order;
    }
}

TEST_F(WidgetTree, DestroyRaisesOnDestroyDeepestFirstAndFreesTheSubtree)
{
    std::weak_ptr<UIWidget> weakChild;
    std::weak_ptr<UIWidget> weakGrandChild;
    const auto parent = make("parent");
    {
        const auto child = make("child", parent);
        const auto grandChild = make("grandChild", child);
        weakChild = child;
        weakGrandChild = grandChild;
        int callbacks = 0;
        grandChild->addOnDestroyCallback("count", [&] { ++callbacks; });
        expose("child", child);
        expose("grandChild", grandChild);
        ASSERT_TRUE(run("child.onDestroy = function(self) table.insert(log, self:getClassName() .. ':child') end "
                        "grandChild.onDestroy = function() table.insert(log, 'grandChild') end"));
        child->destroy();
        EXPECT_EQ(callbacks, 1);
        EXPECT_EQ(logText(), "grandChild|UIWidget:child");
        EXPECT_TRUE(child->isDestroyed());
        EXPECT_FALSE(child->getParent());
        EXPECT_FALSE(child->isExplicitlyVisible());
        EXPECT_EQ(child->getFieldsTableRef(), -1);
        EXPECT_EQ(parent->getChildCount(), 0);
        ASSERT_TRUE(run("child = nil grandChild = nil collectgarbage() collectgarbage()"));
    }
    poll();
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(weakGrandChild.expired());
}

TEST_F(WidgetTree, SecondDestroyWarnsWithIdAndLocationAndRunsTheTeardownAgain)
{
    const auto widget = make("twice");
    expose("w", widget);
    ASSERT_TRUE(run("w.onDestroy = function() table.insert(log, 'gone') end"));
    widget->destroy();
    luatest::LogCapture log;
    widget->destroy();
    EXPECT_EQ(log.matching("attempt to destroy widget 'twice' (:0) two times").size(), 1u);
    EXPECT_EQ(logText(), "gone"); // the field table went with the first teardown
}

TEST_F(WidgetTree, DestroyFromInsideItsOwnCallbacksDoesNotRecurse)
{
    const auto parent = make("parent");
    const auto widget = make("w", parent);
    expose("w", widget);
    ASSERT_TRUE(run("w.onDestroy = function(self) table.insert(log, 'destroy') end"));
    // The script destroys the widget from its own destroy callback.
    widget->addOnDestroyCallback("again", [w = widget.get()] { w->destroy(); });
    widget->destroy();
    EXPECT_EQ(logText(), "destroy");
    EXPECT_EQ(parent->getChildCount(), 0);
}

TEST_F(WidgetTree, DestroyAndRemoveChildrenEmptyTheParent)
{
    const auto parent = make("parent");
    const auto a = make("a", parent);
    const auto b = make("b", parent);
    expose("parent", parent);
    parent->removeChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_FALSE(a->isDestroyed());
    EXPECT_FALSE(a->getParent());
    parent->addChild(a);
    parent->addChild(b);
    parent->destroyChildren();
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_TRUE(b->isDestroyed());
    EXPECT_EQ(a->getPositionNumber(), -1);
    EXPECT_TRUE(run("ok = parent.a == nil and parent.b == nil"));
    EXPECT_EQ(global("ok"), "true");
}

} // namespace
