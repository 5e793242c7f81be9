// The style library, style imports with their device and system variants,
// layout files, and widgets built from style nodes by the scripts' classes.
#include "support/UIWidgetTestSupport.h"

#include "lua/luabinder.h"
#include "support/MountedDir.h"
#include "zaml/ZAMLException.h"

namespace {

// Widgets come from the scripts' class tables: Tracked numbers each widget
// and logs its creation, style application and set-up.
class UIStyles : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.addClassStaticFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
        ASSERT_TRUE(run(R"(
            count = 0
            Tracked = { create = function()
              count = count + 1
              local w = UIWidget.create()
              w.n = count
              w.onCreate = function(self) table.insert(log, 'create ' .. self.n) end
              w.onStyleApply = function(self, name) table.insert(log, 'style ' .. self.n .. ' ' .. name) end
              w.onSetup = function(self) table.insert(log, 'setup ' .. self.n) end
              return w
            end }
            Broken = { create = function() return nil end }
            Raising = { create = function() error('no widget today') end })"));
    }

    void TearDown() override
    {
        g_ui.clearStyles();
        WidgetTest::TearDown();
    }

    static std::string classOf(std::string_view style) { return g_ui.getStyleClass(style); }
    static std::string keyOf(std::string_view style, std::string_view key)
    {
        const ZAMLNodePtr node = g_ui.getStyle(style);
        return node ? node->valueAt<std::string>(key, "-") : "no style";
    }
};

TEST_F(UIStyles, DeclarationsInheritByCopyAndUniqueStylesResistPlainOnes)
{
    luatest::LogCapture log;
    EXPECT_FALSE(g_ui.loadUIFromString(R"(
Button < UIWidget
  color: red
Button < UILabel
  size: 10 10
Big < Button
  font: big
MyButton < Big
  color: white
)", nullptr));
    EXPECT_TRUE(log.matching("failed").empty());

    // The second Button replaced the first entirely.
    EXPECT_EQ(classOf("Button"), "UILabel");
    EXPECT_EQ(keyOf("Button", "color"), "-");
    EXPECT_EQ(keyOf("Big", "size"), "10 10");

    // Later changes to a base do not reach styles declared before.
    g_ui.loadUIFromString("Button < UIWidget\n  size: 5 5\n", nullptr);
    EXPECT_EQ(keyOf("Big", "size"), "10 10");

    // A "#" line is a comment in a file, so unique declarations arrive as
    // nodes: a plain one cannot replace them, a unique one can.
    const auto declare = [](const char* tag, const char* color) {
        const ZAMLNodePtr node = ZAMLNode::create(tag);
        node->writeAt("color", std::string(color));
        g_ui.importStyleFromZAML(node);
    };
    declare("#Locked < UIWidget", "blue");
    EXPECT_EQ(g_ui.getStyleName("Locked"), "Locked");
    declare("Locked < UIWidget", "green");
    EXPECT_EQ(keyOf("locked", "color"), "blue");
    declare(" #Locked <UIWidget ", "black");
    EXPECT_EQ(keyOf("Locked", "color"), "black");
    EXPECT_THROW(declare("A < B < C", "x"), ZAMLException);
    EXPECT_THROW(declare("NoBase", "x"), ZAMLException);

    // Exact and lower-case names only.
    EXPECT_EQ(keyOf("MyButton", "color"), "white");
    EXPECT_EQ(keyOf("mybutton", "font"), "big");
    EXPECT_EQ(keyOf("MYBUTTON", "font"), "no style");

    // Every "UI" name is a class style; other unknown names are nothing.
    EXPECT_EQ(classOf("UIMyWidget"), "UIMyWidget");
    EXPECT_EQ(g_ui.getStyleName("UIMyWidget"), "UIMyWidget");
    EXPECT_FALSE(g_ui.getStyle("MyWidget"));
    EXPECT_FALSE(g_ui.getStyle("U"));
    EXPECT_EQ(g_ui.getStyleName("MyWidget"), "");
    EXPECT_EQ(classOf("MyWidget"), "");
}

// A declaration is its name and its base around one "<", each trimmed; an
// empty part is still a part, a second "<" makes three.
TEST_F(UIStyles, ADeclarationSplitsAtItsOneLessThanSign)
{
    const auto declare = [](const char* tag) {
        const ZAMLNodePtr node = ZAMLNode::create(tag);
        node->writeAt("color", std::string("red"));
        try {
            g_ui.importStyleFromZAML(node);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("ok");
    };
    EXPECT_EQ(declare("\tSpaced\t<\n UIWidget "), "ok");
    EXPECT_EQ(keyOf("Spaced", "color"), "red");
    EXPECT_EQ(declare("NoBase <"), "base style '', is not defined");
    EXPECT_EQ(declare("<UIWidget"), "ok");
    EXPECT_EQ(keyOf("", "color"), "red");
    EXPECT_NE(declare("A <<"), "ok");
    EXPECT_NE(declare("<<"), "ok");
    EXPECT_NE(declare("Plain"), "ok");
    EXPECT_FALSE(g_ui.getStyle("A"));
}

TEST_F(UIStyles, ImportStyleAddsDeviceAndSystemVariantsInPrefixForm)
{
    testsupport::MountedDir dir;
    dir.write("styles/buttons.zaui", "Button < UIWidget\n  color: red\nPanel < UIWidget\n  color: red\n");
    dir.write("desktop.styles/buttons.zaui", "Button < Button\n  size: 1 1\n");
    dir.write("linux.styles/buttons.zaui", "Panel < Panel\n  size: 2 2\n");
    EXPECT_TRUE(g_ui.importStyle("styles/buttons"));
    EXPECT_EQ(keyOf("Button", "size"), "1 1");
    EXPECT_EQ(keyOf("Panel", "size"), "2 2");
    EXPECT_EQ(keyOf("Panel", "color"), "red");

    // Without the check, and with a missing variant: the file alone counts.
    g_ui.clearStyles();
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons.zaui", false));
    EXPECT_EQ(keyOf("Button", "size"), "-");

    // A failing declaration keeps the ones before it.
    dir.write("styles/bad.zaui", "Good < UIWidget\nBad < Nowhere\nLate < UIWidget\n");
    luatest::LogCapture log;
    EXPECT_FALSE(g_ui.importStyle("styles/bad", false));
    EXPECT_TRUE(g_ui.getStyle("Good"));
    EXPECT_FALSE(g_ui.getStyle("Late"));
    EXPECT_EQ(log.matching("Failed to import UI styles from 'styles/bad.zaui': base style 'Nowhere', is not defined").size(), 1u);
    EXPECT_FALSE(g_ui.importStyle("styles/none", false));
    EXPECT_EQ(log.matching("Failed to import UI styles from 'styles/none.zaui'").size(), 1u);
}

TEST_F(UIStyles, LoadUIBuildsTheMainWidgetAndTheSystemVariantWins)
{
    testsupport::MountedDir dir;
    dir.write("game/inventory.zaui", "Slot < UIWidget\n  __class: Tracked\nSlot\n  id: plain\n");
    const auto root = make("root");
    luatest::LogCapture log;
    UIWidgetPtr w = g_ui.loadUI("game/inventory", root);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getId(), "plain");
    EXPECT_EQ(w->getParent(), root);
    EXPECT_TRUE(log.matching("found").empty());

    dir.write("game/inventory.desktop.zaui", "Slot\n  id: desktop\n");
    w = g_ui.loadUI("game/inventory.zaui", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getId(), "desktop");
    EXPECT_EQ(log.matching("found device style 'desktop' for 'game/inventory'").size(), 1u);

    dir.write("game/inventory.linux.zaui", "Extra < Slot\n  id: linux\nExtra\n");
    w = g_ui.loadUI("game/inventory", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getId(), "linux");
    EXPECT_EQ(log.matching("found os style 'linux' for 'game/inventory'").size(), 1u);
    EXPECT_TRUE(log.matching("no device ui").empty()); // below debug: never written

    // Declarations only: styles imported, no widget and no line.
    dir.write("game/styles.zaui", "OnlyStyle < UIWidget\n");
    luatest::LogCapture quiet;
    EXPECT_FALSE(g_ui.loadUI("game/styles", nullptr));
    EXPECT_TRUE(g_ui.getStyle("OnlyStyle"));
    EXPECT_TRUE(quiet.matching("failed").empty());

    EXPECT_TRUE(g_ui.displayUI("game/inventory"));
}

TEST_F(UIStyles, BadLayoutsGiveTheirErrorLineAndNoWidget)
{
    testsupport::MountedDir dir;
    struct Case
    {
        const char* file;
        std::string bytes;
        const char* line;
    };
    std::string deep = "UIWidget\n";
    for (int depth = 1; depth < 500; ++depth)
        deep += std::string(size_t(depth) * 2, ' ') + "UIWidget\n";
    const Case cases[] = {
        { "two", "UIWidget\nUIWidget\n", "failed to load UI from 'two': cannot have multiple main widgets in zaui files" },
        { "unknown", "Nowhere\n", "failed to load UI from 'unknown': 'Nowhere' is not a defined style" },
        { "self", "Loop < Loop\nLoop\n", "failed to load UI from 'self': base style 'Loop', is not defined" },
        { "undeclared-base", "Plain < Nowhere2\n", "failed to load UI from 'undeclared-base': base style 'Nowhere2', is not defined" },
        { "broken", "Bad < UIWidget\n  __class: Broken\nBad\n", "failed to load UI from 'broken': unable to create widget of type 'Broken'" },
        { "raising", "Bad < UIWidget\n  __class: Raising\nBad\n", "failed to load UI from 'raising': unable to create widget of type 'Raising'" },
        { "classless", "Bad < UIWidget\n  __class: NoSuchClass\nBad\n", "failed to load UI from 'classless': unable to create widget of type 'NoSuchClass'" },
        { "nested", "Nest < UIWidget\nNest < UIWidget\n  Nest\nNest\n", "failed to load UI from 'nested': widget tree deeper than 600 levels" },
        { "missing", "", "failed to load UI from 'missing':" },
        // In a file "#" starts a comment, so the keys of a would-be unique
        // declaration are indented under nothing.
        { "unique-in-file", "#Locked < UIWidget\n  color: red\nLocked\n",
          "failed to load UI from 'unique-in-file': ZAML error in '/unique-in-file.zaui' at line 2" },
        { "junk", std::string("\x01\xff\x00\x7f: :\n\t\t-\n  \xfe", 14), "failed to load UI from 'junk':" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (std::string_view(c.file) != "missing")
            dir.write(std::string(c.file) + ".zaui", c.bytes);
        luatest::LogCapture log;
        const auto parent = make("parent");
        EXPECT_FALSE(g_ui.loadUI(c.file, parent));
        EXPECT_EQ(log.matching(c.line).size(), 1u);
    }

    // Deep trees are built, not refused.
    dir.write("deep.zaui", deep);
    const UIWidgetPtr top = g_ui.loadUI("deep", nullptr);
    ASSERT_TRUE(top);
    int depth = 1;
    for (UIWidgetPtr w = top; w->getChildCount() > 0; w = w->getFirstChild())
        ++depth;
    EXPECT_EQ(depth, 500);

    luatest::LogCapture log;
    EXPECT_FALSE(g_ui.loadUIFromString("A\nB\n", nullptr));
    EXPECT_EQ(log.matching("failed to load UI from string: 'A' is not a defined style").size(), 1u);
    EXPECT_FALSE(g_ui.createWidget("Nowhere", nullptr));
    EXPECT_EQ(log.matching("failed to create widget from style 'Nowhere': 'Nowhere' is not a defined style").size(), 1u);
    EXPECT_THROW(g_ui.createWidgetFromZAML(ZAMLNode::create("Nowhere"), nullptr), stdext::exception);

    // A child that fails leaves the partly built tree with its parent; with
    // no parent the tree is destroyed rather than left alive.
    std::vector<UIWidgetPtr> made;
    g_luaInterface.addClassStaticFunction<UIWidget>("createKept", [&made] {
        made.push_back(std::make_shared<UIWidget>());
        return made.back();
    });
    ASSERT_TRUE(run("Keep = { create = UIWidget.createKept }"));
    const std::string partial = "Part < UIWidget\n  __class: Keep\nPart\n  Part\n  Nowhere\n";
    const auto parent = make("parent");
    EXPECT_FALSE(g_ui.loadUIFromString(partial, parent));
    ASSERT_EQ(parent->getChildCount(), 1);
    EXPECT_EQ(parent->getFirstChild()->getChildCount(), 1);
    EXPECT_FALSE(parent->getFirstChild()->isDestroyed());
    EXPECT_FALSE(g_ui.loadUIFromString(partial, nullptr));
    ASSERT_EQ(made.size(), 4u);
    EXPECT_TRUE(made[2]->isDestroyed());
    EXPECT_TRUE(made[3]->isDestroyed());
}

TEST_F(UIStyles, WidgetsAreCreatedStyledAndSetUpParentFirstChildrenInOrder)
{
    const UIWidgetPtr w = g_ui.loadUIFromString(R"(
Box < UIWidget
  __class: Tracked
  color: red
Box
  id: parent
  Box
    id: first
  Box
    id: second
Box < UIWidget
  __class: Tracked
  color: blue
)", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(logText(), "create 1|style 1 Box|create 2|style 2 Box|setup 2|create 3|style 3 Box|setup 3|setup 1");
    ASSERT_EQ(w->getChildCount(), 2);
    EXPECT_EQ(w->getChildByIndex(1)->getId(), "first");
    EXPECT_EQ(w->getChildByIndex(2)->getId(), "second");
    // The stored style keeps only keys; the later Box is stored but did not
    // shape this widget.
    EXPECT_EQ(w->getStyle()->valueAt<std::string>("color", ""), "red");
    for (const ZAMLNodePtr& key : w->getStyle()->children())
        EXPECT_TRUE(key->isUnique()) << key->tag();
    EXPECT_EQ(keyOf("Box", "color"), "blue");

    // createWidget names a style and puts the widget under its parent.
    clearLog();
    const UIWidgetPtr made = g_ui.createWidget("Box", w);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getParent(), w);
    EXPECT_EQ(logText(), "create 4|style 4 Box|setup 4");
}

TEST_F(UIStyles, ChildWidgetsOfAStyleAreBuiltForEveryWidgetAndTheStoredStyleStaysAsDeclared)
{
    const UIWidgetPtr w = g_ui.loadUIFromString(R"(
Panel < UIWidget
  __class: Tracked
  !text: 'a' .. 'b'
  Box
    id: inner
    !text: 'c' .. 'd'
Box < UIWidget
  __class: Tracked
UIWidget
  Panel
    id: one
  Panel
    id: two
    Box
      id: extra
)", nullptr);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->getChildCount(), 2);
    for (const UIWidgetPtr& panel : w->getChildren()) {
        EXPECT_EQ(panel->getText(), "ab");
        ASSERT_TRUE(panel->getChildById("inner")) << panel->getId();
        EXPECT_EQ(panel->getChildById("inner")->getText(), "cd");
        for (const ZAMLNodePtr& key : panel->getStyle()->children())
            EXPECT_TRUE(key->isUnique()) << key->tag();
    }
    EXPECT_EQ(w->getChildById("two")->getChildCount(), 2);
    EXPECT_TRUE(w->getChildById("two")->getChildById("extra"));
    EXPECT_EQ(w->getChildById("one")->getChildCount(), 1);

    // Building widgets neither evaluated nor removed anything of the style.
    const ZAMLNodePtr stored = g_ui.getStyle("Panel");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->get("!text"));
    const ZAMLNodePtr inner = stored->get("Box");
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->isUnique());
    EXPECT_EQ(inner->valueAt<std::string>("!text", "-"), "'c' .. 'd'");
    EXPECT_EQ(inner->valueAt<std::string>("id", "-"), "inner");
}

// A widget's style is its library style's keys in order with the widget
// node's own after them, an own key taking its namesake's place there; so
// for a base whose keys are all shared as they are, for one with a key
// evaluated in place ("!"), for one with child widget nodes and for a chain
// of bases.
TEST_F(UIStyles, AWidgetsKeysFollowItsStylesInOrderAndReplaceTheirNamesakes)
{
    struct Case
    {
        const char* layout;
        const char* keys; // the main widget's style as tag=value
        const char* children; // ids of its child widgets
    };
    const Case cases[] = {
        { "Box < UIWidget\n  color: red\n  opacity: 0.5\nBox\n  color: blue\n  margin-left: 3\n",
          "__class=UIWidget color=blue opacity=0.5 margin-left=3", "" },
        { "Box < UIWidget\n  !text: 'a' .. 'b'\n  color: red\nBox\n  color: blue\n  !opacity: 0.25 * 2\n",
          "__class=UIWidget text=ab color=blue opacity=0.5", "" },
        { "A < UIWidget\n  color: red\n  margin-top: 1\nB < A\n  opacity: 0.5\n  color: green\nB\n  margin-top: 2\n",
          "__class=UIWidget color=green margin-top=2 opacity=0.5", "" },
        { "Box < UIWidget\nPanel < UIWidget\n  color: red\n  Box\n    id: x\nPanel\n  Box\n    id: y\n  color: blue\n",
          "__class=UIWidget color=blue", "x y" },
        { "Box < UIWidget\nPanel < UIWidget\n  Box\n    id: x\n  color: red\nPanel\n  Box: gone\n",
          "__class=UIWidget Box=gone color=red", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        luatest::LogCapture log;
        const UIWidgetPtr w = g_ui.loadUIFromString(c.layout, nullptr);
        ASSERT_TRUE(w);
        EXPECT_TRUE(log.matching("failed").empty());
        std::string keys;
        for (const ZAMLNodePtr& key : w->getStyle()->children())
            keys += (keys.empty() ? "" : " ") + key->tag() + "=" + key->value<std::string>();
        EXPECT_EQ(keys, c.keys);
        std::string ids;
        for (const UIWidgetPtr& child : w->getChildren())
            ids += (ids.empty() ? "" : " ") + child->getId();
        EXPECT_EQ(ids, c.children);
        w->destroy();
        g_ui.clearStyles();
    }
    // The library keeps its keys unevaluated.
    g_ui.loadUIFromString("Box < UIWidget\n  !text: 'a' .. 'b'\n", nullptr);
    EXPECT_EQ(keyOf("Box", "!text"), "'a' .. 'b'");
}

// The class a widget is made by is its style's first "__class" key, unless
// the widget's node names one of its own: a value, or none ("~").
TEST_F(UIStyles, AWidgetIsMadeByItsOwnClassKeyOrElseItsStyles)
{
    struct Case
    {
        const char* layout;
        const char* log; // what the tracked class logged; "-" when nothing loaded
    };
    const Case cases[] = {
        { "Box < UIWidget\nBox\n  __class: Tracked\n", "create 1|style 1 Box|setup 1" },
        { "Box < UIWidget\n  __class: Tracked\nBox\n  __class: UIWidget\n", "" },
        { "Box < UIWidget\n  __class: Tracked\nBox\n  __class: ~\n", "-" },
        { "Box < UIWidget\n  __class: Tracked\nOther < Box\n  color: red\nOther\n  id: x\n", "create 1|style 1 Other|setup 1" },
        { "Inner < UIWidget\n  __class: Tracked\nBox < UIWidget\n  Inner\n    __class: UIWidget\n  Inner\nBox\n",
          "create 1|style 1 Inner|setup 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(run("count = 0"));
        clearLog();
        luatest::LogCapture log;
        const UIWidgetPtr w = g_ui.loadUIFromString(c.layout, nullptr);
        if (std::string_view(c.log) == "-") {
            EXPECT_FALSE(w);
            EXPECT_FALSE(log.matching("__class").empty());
        } else {
            ASSERT_TRUE(w);
            EXPECT_EQ(logText(), c.log);
            w->destroy();
        }
        g_ui.clearStyles();
    }
}

TEST_F(UIStyles, WidgetStylesKeepTheirSourcesAndOutliveTheLoadThatMadeThem)
{
    // A class whose factory loads and creates other widgets while the outer
    // file is being built.
    UIWidgetPtr inner;
    UIWidgetPtr bare;
    g_luaInterface.addClassStaticFunction<UIWidget>("createNesting", [&inner, &bare] {
        inner = g_ui.loadUIFromString("Box\n  id: inner\n  Box\n    id: innerChild\n", nullptr);
        bare = g_ui.createWidget("Box", nullptr);
        return std::make_shared<UIWidget>();
    });
    ASSERT_TRUE(run("Nesting = { create = UIWidget.createNesting }"));
    testsupport::MountedDir dir;
    dir.write("outer.zaui", R"(Box < UIWidget
  __class: Tracked
  color: red
Nest < Box
  __class: Nesting
Box
  id: top
  Box
    id: first
  Nest
    id: nesting
  Box
    id: last
    color: blue
)");
    UIWidgetPtr top = g_ui.loadUI("outer", nullptr);
    ASSERT_TRUE(top);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(bare);
    struct Case
    {
        UIWidgetPtr widget;
        const char* source;
    };
    const UIWidgetPtr last = top->getChildById("last");
    ASSERT_TRUE(last);
    const Case cases[] = {
        { top, "/outer.zaui:6" },
        { top->getChildById("first"), "/outer.zaui:8" },
        { top->getChildById("nesting"), "/outer.zaui:10" },
        { last, "/outer.zaui:12" },
        { inner, "(string):1" },
        { inner->getChildById("innerChild"), "(string):3" },
        { bare, "" },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.widget);
        SCOPED_TRACE(c.widget->getId());
        ASSERT_TRUE(c.widget->getStyle());
        EXPECT_EQ(c.widget->getStyle()->source(), c.source);
        EXPECT_EQ(c.widget->getStyle()->tag(), c.widget == top->getChildById("nesting") ? "Nest" : "Box");
    }

    // One widget kept from a destroyed tree keeps its whole style.
    top->destroy();
    top.reset();
    inner->destroy();
    inner.reset();
    poll();
    g_luaInterface.collectGarbage();
    EXPECT_EQ(last->getStyle()->source(), "/outer.zaui:12");
    EXPECT_EQ(last->getStyle()->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(last->getStyle()->valueAt<std::string>("__class", ""), "Tracked");
    EXPECT_EQ(last->getId(), "last");
}

TEST_F(UIStyles, ACallOutWhileATreeIsBuiltMayDestroyOrMoveItsWidgets)
{
    // The widget being built and the parent it goes into are held by the
    // building itself: a call-out that destroys or moves them, drops every
    // script handle and collects, leaves the rest of the building running on
    // live widgets, calling out as before.
    g_luaInterface.addClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    g_luaInterface.addClassMemberFunction<UIWidget>("getParent", &UIWidget::getParent);
    g_luaInterface.addClassMemberFunction<UIWidget>("setParent", &UIWidget::setParent);
    g_luaInterface.addClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
    ASSERT_TRUE(run(R"(
        local function note(text, self, event, arg)
          table.insert(log, text .. ' ' .. self:getId())
          if act then act(event, self, arg) end
        end
        Hostile = { create = function()
          local w = UIWidget.create()
          w.onFocusChange = function(self, focused) note(focused and 'focus' or 'blur', self, 'focus', focused) end
          w.onChildFocusChange = function(self) note('childfocus', self, 'childfocus') end
          w.onLayoutUpdate = function(self) note('layout', self, 'layout') end
          w.onSetup = function(self) note('setup', self, 'setup') end
          return w
        end }
        function drop(w) w:destroy() collectgarbage() collectgarbage() end
    )"));
    const char* const layout = R"(
Box < UIWidget
  __class: Hostile
Box
  id: top
  Box
    id: a
    margin-left: 2
  Box
    id: b
    margin-left: 3
)";
    struct Case
    {
        const char* name;
        const char* act;
        const char* log;
        int rootChildren;
        const char* topChildren; // ids in order, "-" when the top is destroyed
        const char* otherChildren;
    };
    const Case cases[] = {
        { "nothing hostile", "act = nil",
          "focus top|layout top|layout top|focus a|childfocus top|setup a|layout top|layout top|focus b|blur a|childfocus top|"
          "setup b|setup top",
          1, "a b", "" },
        { "a child's focus destroys the parent being built",
          "act = function(e, w, f) if e == 'focus' and f and w:getId() == 'a' then drop(w:getParent()) end end",
          "focus top|layout top|layout top|focus a|blur top|setup b", 0, "-", "" },
        { "the parent's child-focus call-out destroys the parent",
          "act = function(e, w) if e == 'childfocus' and w:getId() == 'top' then drop(w) end end",
          "focus top|layout top|layout top|focus a|childfocus top|blur top|setup b", 0, "-", "" },
        { "a child's focus destroys the child",
          "act = function(e, w, f) if e == 'focus' and f and w:getId() == 'a' then drop(w) end end",
          "focus top|layout top|layout top|focus a|blur a|childfocus top|layout top|childfocus top|layout top|layout top|focus b|"
          "childfocus top|setup b|setup top",
          1, "b", "" },
        { "a child's focus moves it under another widget",
          "act = function(e, w, f) if e == 'focus' and f and w:getId() == 'a' then w:setParent(other) collectgarbage() end end",
          "focus top|layout top|layout top|focus a|blur a|childfocus top|layout top|childfocus top|setup a|layout top|layout top|"
          "focus b|childfocus top|setup b|setup top",
          1, "b", "a" },
        { "the parent's layout call-out destroys the parent",
          "act = function(e, w) if e == 'layout' and w:getId() == 'top' then drop(w) end end", "focus top|layout top|blur top|setup b",
          0, "-", "" },
        { "the second child's focus destroys the first",
          "act = function(e, w, f) if e == 'focus' and f and w:getId() == 'b' then drop(w:getParent():getChildById('a')) end end",
          "focus top|layout top|layout top|focus a|childfocus top|setup a|layout top|layout top|focus b|layout top|childfocus top|"
          "setup b|setup top",
          1, "b", "" },
    };
    g_luaInterface.addClassMemberFunction<UIWidget>("getChildById", &UIWidget::getChildById);
    auto ids = [](const UIWidgetPtr& w) {
        if (w->isDestroyed())
            return std::string("-");
        std::string text;
        for (const UIWidgetPtr& child : w->getChildren())
            text += (text.empty() ? "" : " ") + child->getId();
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<UIWidget> built;
        UIWidgetPtr root = make("root");
        UIWidgetPtr other = make("other");
        expose("other", other);
        ASSERT_TRUE(run(c.act));
        clearLog();
        {
            const UIWidgetPtr top = g_ui.loadUIFromString(layout, root);
            built = top;
            ASSERT_TRUE(top);
            EXPECT_EQ(logText(), c.log);
            EXPECT_EQ(root->getChildCount(), c.rootChildren);
            EXPECT_EQ(ids(top), c.topChildren);
            EXPECT_EQ(ids(other), c.otherChildren);
        }
        ASSERT_TRUE(run("act = nil other = nil"));
        poll();
        // A child built after its parent was destroyed links to it both ways,
        // and gave it a layout again: a second destroy undoes both.
        if (const UIWidgetPtr top = built.lock(); top && top->isDestroyed())
            top->destroy();
        root->destroy();
        other->destroy();
        root.reset();
        other.reset();
        g_luaInterface.collectGarbage();
        EXPECT_TRUE(built.expired());
    }
}

} // namespace

TEST_F(UIStyles, ChildWidgetsAreAllBuiltWhenACallOutDropsTheirNodesFromTheStyleAndTheLibrary)
{
    // The middle child's factory replaces its parent's style in the library
    // and merges a key into the parent's style that takes the place of every
    // child widget node still to be built.
    UIWidgetPtr panel;
    g_luaInterface.addClassStaticFunction<UIWidget>("createKept", [&panel] {
        panel = std::make_shared<UIWidget>();
        return panel;
    });
    g_luaInterface.addClassStaticFunction<UIWidget>("createDropping", [&panel] {
        EXPECT_FALSE(g_ui.loadUIFromString("Panel < UIWidget\n  __class: Tracked\n", nullptr));
        // Keys enough to make the style's list grow while the load lasts.
        const ZAMLNodePtr key = ZAMLNode::create();
        key->writeAt("Box", "gone");
        for (int i = 0; i < 20; ++i)
            key->writeAt("during" + std::to_string(i), i);
        panel->mergeStyle(key);
        return std::make_shared<UIWidget>();
    });
    ASSERT_TRUE(run("Kept = { create = UIWidget.createKept }\nDropping = { create = UIWidget.createDropping }"));
    testsupport::MountedDir dir;
    dir.write("hostile.zaui", R"(Box < UIWidget
  __class: Tracked
Dropper < UIWidget
  __class: Dropping
Panel < UIWidget
  __class: Kept
  Box
    id: styled1
  Dropper
    id: dropper
  Box
    id: styled2
Panel
  id: panel
  Box
    id: own1
  Box
    id: own2
)");
    const UIWidgetPtr w = g_ui.loadUI("hostile", nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w, panel);
    std::vector<std::string> ids;
    for (const UIWidgetPtr& child : w->getChildren())
        ids.push_back(child->getId());
    EXPECT_EQ(ids, (std::vector<std::string>{ "styled1", "dropper", "styled2", "own1", "own2" }));
    EXPECT_EQ(w->getChildById("styled2")->getStyle()->tag(), "Box");
    // The merged key stayed; no child widget node is left in the style.
    EXPECT_EQ(w->getStyle()->valueAt<std::string>("Box", "-"), "gone");
    for (const ZAMLNodePtr& key : w->getStyle()->children())
        EXPECT_TRUE(key->isUnique()) << key->tag();
    EXPECT_EQ(classOf("Panel"), "Tracked");
    EXPECT_EQ(w->getStyle()->valueAt<int>("during19", -1), 19);

    // The list grows again once the load is over, and outlives the library.
    const ZAMLNodePtr more = ZAMLNode::create();
    for (int i = 0; i < 40; ++i)
        more->writeAt("after" + std::to_string(i), i);
    w->mergeStyle(more);
    g_ui.clearStyles();
    EXPECT_EQ(w->getStyle()->valueAt<int>("after39", -1), 39);
    EXPECT_EQ(w->getStyle()->valueAt<int>("during0", -1), 0);
    panel.reset();
    w->destroy();
}
