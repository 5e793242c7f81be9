// Widget states, the state sub-styles chosen by them, and applying styles.
#include "support/UIWidgetTestSupport.h"

namespace {

using uitest::WidgetTest;
using WidgetStyle = WidgetTest;

// Records every style application as "name:key=value,key=value" (keys sorted).
constexpr const char* recordStyles = R"(
w.onStyleApply = function(self, name, node)
  local keys = {}
  for k, v in pairs(node) do if type(v) ~= 'table' then table.insert(keys, k .. '=' .. tostring(v)) end end
  table.sort(keys)
  table.insert(log, name .. ':' .. table.concat(keys, ','))
end)";

TEST_F(WidgetStyle, PositionStatesFollowTheChildList)
{
    const auto root = make("root");
    const auto a = make("a", root);
    const auto b = make("b", root);
    const auto c = make("c", root);
    poll();
    EXPECT_TRUE(a->isFirst() && a->isAlternate() && !a->isMiddle());
    EXPECT_TRUE(b->isMiddle() && !b->isAlternate());
    EXPECT_TRUE(c->isLast() && c->isAlternate());
    root->lowerChild(c);
    EXPECT_TRUE(c->isLast()); // position states wait for the deferred pass
    poll();
    EXPECT_TRUE(c->isFirst());
    EXPECT_TRUE(b->isLast());
    // A widget without a parent is "middle", neither first nor last.
    root->removeChild(c);
    EXPECT_TRUE(c->isMiddle());
    EXPECT_FALSE(c->isFirst());
    EXPECT_FALSE(c->isLast());
}

TEST_F(WidgetStyle, DisablingAContainerDisablesItsSubtree)
{
    const auto root = make("root");
    const auto panel = make("panel", root);
    const auto button = make("button", panel);
    panel->setEnabled(false);
    EXPECT_TRUE(button->isDisabled());
    EXPECT_TRUE(button->isExplicitlyEnabled());
    panel->setEnabled(true);
    EXPECT_FALSE(button->isDisabled());
    panel->setVisible(false);
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(button->isVisible());
    panel->setVisible(true);
    EXPECT_FALSE(button->isHidden());
}

// A widget added to a tree or taken out of it works out "disabled",
// "hidden" and "active" from the flags above it, wherever they are off.
TEST_F(WidgetStyle, AnAddedOrRemovedWidgetsTreeStatesFollowTheFlagsAboveIt)
{
    struct Case
    {
        const char* disabled; // of root, mid and leaf: those explicitly disabled
        const char* hidden; // and those explicitly hidden
    };
    const Case cases[] = { { "", "" }, { "r", "" }, { "", "m" }, { "m", "r" }, { "l", "" }, { "", "l" }, { "rml", "rml" } };
    for (const Case& c : cases) {
        const auto root = make("root");
        const auto mid = make("mid", root);
        const auto leaf = make("leaf");
        const std::pair<char, UIWidgetPtr> widgets[] = { { 'r', root }, { 'm', mid }, { 'l', leaf } };
        for (const auto& [name, widget] : widgets) {
            widget->setEnabled(std::string_view(c.disabled).find(name) == std::string_view::npos);
            widget->setVisible(std::string_view(c.hidden).find(name) == std::string_view::npos);
        }
        const bool disabled = *c.disabled != 0;
        const bool hidden = *c.hidden != 0;
        root->focusChild(mid, Fw::ActiveFocusReason);
        mid->addChild(leaf);
        const std::string what = std::string("disabled: ") + c.disabled + " hidden: " + c.hidden;
        EXPECT_EQ(leaf->isDisabled(), disabled) << what;
        EXPECT_EQ(leaf->isHidden(), hidden) << what;
        EXPECT_FALSE(leaf->isActive()) << what;
        mid->focusChild(leaf, Fw::ActiveFocusReason);
        EXPECT_TRUE(leaf->isFocused()) << what;
        EXPECT_EQ(leaf->isActive(), !disabled) << what;
        mid->removeChild(leaf);
        EXPECT_EQ(leaf->isDisabled(), !leaf->isExplicitlyEnabled()) << what;
        EXPECT_EQ(leaf->isHidden(), !leaf->isExplicitlyVisible()) << what;
        EXPECT_EQ(leaf->isActive(), leaf->isExplicitlyEnabled()) << what;
        root->destroy();
    }
}

TEST_F(WidgetStyle, ACascadingStateRestylesEveryChildWhoseBitChangesInChildOrder)
{
    g_luaInterface.addClassMemberFunction<UIWidget>("getId", &UIWidget::getId);
    g_luaInterface.addClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    enum Trigger
    {
        Disable,
        Hide,
        FocusElsewhere
    };
    struct Case
    {
        Trigger trigger;
        const char* condition; // the sub-style each child logs its id for
        const char* alreadySet; // children whose bit holds before the trigger
        const char* hostile; // Lua run by child a's logged restyle
        const char* expected;
    };
    // Disabling also takes "active" from the focused child d (the last one
    // styled), which restyles it once more.
    const Case cases[] = {
        { Disable, "$disabled", "", "", "a|b|c|d|d" },
        { Disable, "$disabled", "a", "", "b|c|d|d" },
        { Disable, "$disabled", "bd", "", "a|c" },
        { Disable, "$disabled", "abcd", "", "" },
        { Hide, "$hidden", "ac", "", "b|d" },
        // Only the focused child of the container loses "active".
        { FocusElsewhere, "$!active", "", "", "d" },
        // A sibling destroyed by an earlier child's call-out is passed over;
        // after a child that destroys itself the others still follow.
        { Disable, "$disabled", "", "c:destroy()", "a|b|d|d" },
        { Disable, "$disabled", "", "self:destroy()", "a|b|c|d|d" },
    };
    for (const Case& c : cases) {
        clearLog();
        const auto root = make("root");
        const auto panel = make("panel", root);
        const auto other = make("other", root);
        root->focusChild(panel, Fw::ActiveFocusReason);
        for (const char* id : { "a", "b", "c", "d" }) {
            const auto child = make(id, panel);
            expose(id, child);
            ASSERT_TRUE(run(std::string(id) + ".onStyleApply = function(self, name) if name == '" + c.condition +
                            "' then table.insert(log, self:getId()) if self:getId() == 'a' then " + c.hostile + " end end end"));
            child->setStyleFromNode(parseStyle(std::string("Item\n  color: red\n  ") + c.condition + "\n    color: blue\n"));
            if (std::string_view(c.alreadySet).find(id[0]) != std::string_view::npos) {
                if (c.trigger == Hide)
                    child->setVisible(false);
                else
                    child->setEnabled(false);
            }
        }
        clearLog();
        switch (c.trigger) {
        case Disable: panel->setEnabled(false); break;
        case Hide: panel->setVisible(false); break;
        case FocusElsewhere: root->focusChild(other, Fw::ActiveFocusReason); break;
        }
        EXPECT_EQ(logText(), c.expected) << c.condition << " set: " << c.alreadySet << " hostile: " << c.hostile;
        root->destroy();
    }
}

TEST_F(WidgetStyle, SubStyleConditionsMatchByStateNames)
{
    struct Case
    {
        const char* condition;
        bool enabled;
        bool on;
        bool checked;
        bool matches;
    };
    const Case cases[] = {
        { "!disabled", true, false, false, true },  { "!disabled", false, false, false, false },
        { "!nostate", true, false, false, true },   { "nostate", true, false, false, false },
        { "on checked", true, true, true, true },   { "on checked", true, true, false, false },
        { "on !checked", true, true, false, true }, { "", true, false, false, true },
    };
    for (const Case& c : cases) {
        const auto root = make("root");
        const auto w = make("w", root);
        w->setEnabled(c.enabled);
        w->setOn(c.on);
        w->setChecked(c.checked);
        w->setStyleFromNode(parseStyle(std::string("Button\n  color: red\n  $") + c.condition + "\n    color: blue\n"));
        ASSERT_TRUE(w->getStateStyle());
        const ZAMLNodePtr color = w->getStateStyle()->get("color");
        EXPECT_EQ(color != nullptr, c.matches) << "$" << c.condition;
    }
}

TEST_F(WidgetStyle, HoverAndPressedSubStylesMergeInOrderAndUndo)
{
    const auto root = make("root");
    root->setRect(Rect(0, 0, 100, 100));
    g_ui.setRootWidget(root);
    const auto w = make("w", root);
    w->setRect(Rect(0, 0, 10, 10));
    expose("w", w);
    ASSERT_TRUE(run(recordStyles));
    w->setStyleFromNode(parseStyle("Button\n  color: white\n  size: 10 10\n  $hover\n    color: yellow\n    opacity: 0.5\n"
                                   "  $pressed\n    color: red\n    size: 20 20\n"));
    EXPECT_EQ(logText(), "Button:color=white,size=10 10");
    clearLog();

    g_ui.updateHoveredWidget(true); // the pointer rests at (0, 0)
    ASSERT_EQ(g_ui.getHoveredWidget(), w);
    EXPECT_TRUE(w->isHovered());
    EXPECT_EQ(logText(), "$hover:color=yellow,opacity=0.5");
    clearLog();

    g_ui.updatePressedWidget(w);
    EXPECT_TRUE(w->isPressed());
    EXPECT_EQ(logText(), "$pressed:color=red,opacity=0.5,size=20 20");
    clearLog();

    // The base values of the pressed keys come back; the hover keys stay.
    g_ui.updatePressedWidget(nullptr, Point(50, 50));
    EXPECT_FALSE(w->isPressed());
    EXPECT_EQ(logText(), "$hover:color=yellow,opacity=0.5,size=10 10");
}

// A widget whose style has no sub-style skips restyles; a style that gains
// one, by a merge or a new style, is followed again.
TEST_F(WidgetStyle, SubStylesGainedByAMergeOrANewStyleAreFollowed)
{
    const auto w = make("w");
    expose("w", w);
    ASSERT_TRUE(run(recordStyles));
    w->setStyleFromNode(parseStyle("Button\n  color: white\n"));
    w->setOn(true);
    w->setOn(false);
    EXPECT_EQ(logText(), "Button:color=white");
    clearLog();

    w->mergeStyle(parseStyle("More\n  $on\n    color: red\n"));
    clearLog();
    w->setOn(true);
    EXPECT_EQ(logText(), "$on:color=red");
    clearLog();

    const auto other = make("other");
    expose("w", other);
    ASSERT_TRUE(run(recordStyles));
    other->setStyleFromNode(parseStyle("Plain\n  color: white\n"));
    other->setStyleFromNode(parseStyle("Checked\n  $checked\n    color: blue\n"));
    clearLog();
    other->setChecked(true);
    EXPECT_EQ(logText(), "$checked:color=blue");
}

TEST_F(WidgetStyle, ExpressionKeysAreEvaluatedOnceIntoPlainKeys)
{
    const auto w = make("w");
    expose("w", w);
    ASSERT_TRUE(run(recordStyles));
    const ZAMLNodePtr style = parseStyle("Label\n  !width: 1 + 2\n  !text: nil\n");
    w->applyStyle(style);
    EXPECT_EQ(logText(), "Label:text=nil,width=3");
    EXPECT_FALSE(style->get("!width"));
    EXPECT_EQ(style->get("width")->value(), "3");
}

// Every kind of key is applied whatever the others beside it and their
// order, and keys an evaluation ("!") names anew are applied as what they
// become: an expression that turns into a text, image or id key.
TEST_F(WidgetStyle, EveryKindOfKeyIsAppliedInAnyMixAndOrder)
{
    struct Case
    {
        const char* keys;
        const char* text;
        Point textOffset;
        Point imageOffset;
        const char* id; // "w" unless a key names it
        const char* field; // the script field "value", as text
        bool onRestyles; // whether setOn(true) turns the opacity to 0.5
    };
    const Case cases[] = {
        { "  color: red\n", "", {}, {}, "w", "nil", false },
        { "  text: hi\n  image-offset: 1 2\n", "hi", {}, { 1, 2 }, "w", "nil", false },
        { "  image-offset: 1 2\n  text-offset: 3 4\n  id: a\n", "", { 3, 4 }, { 1, 2 }, "a", "nil", false },
        { "  !text: 'a' .. 'b'\n", "ab", {}, {}, "w", "nil", false },
        { "  !image-offset: '5 ' .. 6\n  color: red\n", "", {}, { 5, 6 }, "w", "nil", false },
        { "  !id: 'n' .. 1\n  &value: 2 * 3\n", "", {}, {}, "n1", "6", false },
        { "  &value: 'x'\n  text: t\n  $on\n    opacity: 0.5\n", "t", {}, {}, "w", "x", true },
        { "  $on\n    opacity: 0.5\n  !text-offset: '7 8'\n  @value: return 1\n", "", { 7, 8 }, {}, "w", "function", true },
        { "  !$on: 'ignored'\n  image-offset: 3 3\n", "", {}, { 3, 3 }, "w", "nil", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto parent = make("parent");
        const auto w = make("w", parent);
        expose("w", w);
        w->setStyleFromNode(parseStyle(std::string("Label\n") + c.keys));
        EXPECT_EQ(w->getText(), c.text);
        EXPECT_EQ(w->getTextOffset(), c.textOffset);
        EXPECT_EQ(w->getImageOffset(), c.imageOffset);
        EXPECT_EQ(w->getId(), c.id);
        ASSERT_TRUE(run("value = type(w.value) == 'function' and 'function' or tostring(w.value)"));
        EXPECT_EQ(global("value"), c.field);
        w->setOn(true);
        EXPECT_EQ(w->getOpacity() == 0.5f, c.onRestyles);
        parent->destroy();
    }
}

// A script that applies a style to the widget from a call-out of another
// application gets every key of its own applied, and the outer application
// goes on with all of its keys after it.
TEST_F(WidgetStyle, AStyleAppliedFromWithinAnApplicationKeepsBothApplicationsWhole)
{
    g_luaInterface.addClassMemberFunction<UIWidget>("applyStyle", &UIWidget::applyStyle);
    const auto parent = make("parent");
    const auto w = make({}, parent);
    expose("w", w);
    ASSERT_TRUE(run(R"(
w.onIdChange = function(self, id)
  table.insert(log, id)
  if id == 'outer' then self:applyStyle({ id = 'inner', ['image-offset'] = '5 6' }) end
end)"));
    w->setStyleFromNode(parseStyle("Label\n  id: outer\n  text: outer text\n  text-offset: 1 2\n  $on\n    opacity: 0.5\n"));
    EXPECT_EQ(logText(), "outer|inner");
    EXPECT_EQ(w->getId(), "inner");
    EXPECT_EQ(w->getImageOffset(), Point(5, 6));
    EXPECT_EQ(w->getText(), "outer text");
    EXPECT_EQ(w->getTextOffset(), Point(1, 2));
    w->setOn(true);
    EXPECT_EQ(w->getOpacity(), 0.5f);
    parent->destroy();
}

TEST_F(WidgetStyle, AFailedApplicationIsLoggedAndKeepsTheFirstStyleFlag)
{
    const auto w = make("w");
    luatest::LogCapture log;
    w->applyStyle(parseStyle("Label\n  !width: error('bad key')\n"));
    EXPECT_EQ(log.matching("failed to apply style to widget 'w':").size(), 1u);
    EXPECT_TRUE(w->hasProp(UIWidget::PropFirstOnStyle));
    EXPECT_FALSE(w->hasProp(UIWidget::PropLoadingStyle));
}

TEST_F(WidgetStyle, MergeStyleOnABareWidgetStartsFromAnEmptyStyle)
{
    const auto w = make("w");
    ASSERT_FALSE(w->getStyle());
    w->mergeStyle(parseStyle("Extra\n  color: red\n"));
    ASSERT_TRUE(w->getStyle());
    EXPECT_EQ(w->getStyle()->get("color")->value(), "red");
    EXPECT_EQ(w->getStyleName(), "");
}

TEST_F(WidgetStyle, UnknownStyleNameIsLoggedAndKeepsTheStyle)
{
    const auto w = make("w");
    const ZAMLNodePtr style = parseStyle("Button\n  color: red\n");
    w->setStyleFromNode(style);
    luatest::LogCapture log;
    w->setStyle("NoSuchStyle");
    EXPECT_EQ(log.matching("unable to retrieve style 'NoSuchStyle': not a defined style").size(), 1u);
    EXPECT_EQ(w->getStyle(), style);
}

TEST_F(WidgetStyle, FirstStyleApplicationFocusesByTheParentsPolicy)
{
    struct Case
    {
        uint8_t policy;
        bool parentHasFocus;
        bool focused;
    };
    const Case cases[] = { { 0, false, false }, { 1, false, true }, { 2, false, true }, { 1, true, false }, { 2, true, true } };
    for (const Case& c : cases) {
        const auto parent = make("parent");
        parent->setAutoFocusPolicy(c.policy);
        if (c.parentHasFocus) {
            const auto other = make("other", parent);
            parent->focusChild(other, Fw::ActiveFocusReason);
        }
        const auto w = make("w", parent);
        w->applyStyle(parseStyle("Button\n  color: red\n"));
        EXPECT_EQ(w->isFocused(), c.focused) << int(c.policy) << " " << c.parentHasFocus;
        w->setFocusable(false);
        w->setFocusable(true);
    }
}

TEST_F(WidgetStyle, CheckedAndOnRestyleAndRaiseTheirCallbacks)
{
    const auto w = make("w");
    expose("w", w);
    ASSERT_TRUE(run("w.onCheckChange = function(self, v) table.insert(log, 'check ' .. tostring(v)) end "
                    "w.onEnabled = function(self, v) table.insert(log, 'enabled ' .. tostring(v)) end"));
    w->setChecked(true);
    w->setChecked(true);
    w->disable();
    w->disable();
    w->enable();
    w->setOn(true);
    EXPECT_TRUE(w->isOn());
    EXPECT_EQ(logText(), "check true|enabled false|enabled true");
}

} // namespace

namespace {

TEST_F(WidgetStyle, AnIdKeyNamesTheWidgetAmongItsSiblings)
{
    const auto parent = make("parent");
    const auto w = make({}, parent);
    expose("w", w);
    expose("parent", parent);
    ASSERT_TRUE(run("w.onIdChange = function(self, id) table.insert(log, id) end"));
    w->applyStyle(parseStyle("Button\n  id: okButton\n"));
    EXPECT_EQ(logText(), "okButton");
    EXPECT_EQ(parent->getChildById("okButton"), w);
    EXPECT_TRUE(run("ok = parent.okButton ~= nil"));
    EXPECT_EQ(global("ok"), "true");
}

TEST_F(WidgetStyle, RestylesAskedForWhileAStyleIsAppliedRunOnceAtTheEndOfThePass)
{
    const auto w = make("w");
    w->setStyleFromNode(parseStyle("Button\n  color: red\n  $on\n    color: blue\n"));
    expose("w", w);
    // A style callback that changes a state: the restyle it asks for waits.
    g_luaInterface.addClassMemberFunction<UIWidget>("setOn", &UIWidget::setOn);
    ASSERT_TRUE(run("w.onStyleApply = function(self, name) table.insert(log, name) if name == 'Extra' then self:setOn(true) end end"));
    w->applyStyle(parseStyle("Extra\n  opacity: 1\n"));
    EXPECT_EQ(logText(), "Extra");
    EXPECT_TRUE(w->hasProp(UIWidget::PropUpdateStyleScheduled));
    poll();
    EXPECT_EQ(logText(), "Extra|$on");
    EXPECT_FALSE(w->hasProp(UIWidget::PropUpdateStyleScheduled));
}

} // namespace

namespace {

// The states of one update are computed together; a call-out run by one of
// them must not leave the later ones at the values computed before it.
TEST_F(WidgetStyle, StatesAfterAStateWhoseCallOutChangesTheTreeAreComputedAgain)
{
    g_luaInterface.addClassMemberFunction<UIWidget>("addChild", &UIWidget::addChild);
    g_luaInterface.addClassMemberFunction<UIWidget>("disable", &UIWidget::disable);
    const auto root = make("root");
    root->setAutoFocusPolicy(Fw::AutoFocusNone);
    const auto other = make("other");
    expose("root", root);
    expose("other", other);

    // Adding w makes it first (and, before the call-out, last): its "$first"
    // sub-style adds a sibling after it.
    const auto w = make("w");
    w->setStyleFromNode(parseStyle("Item\n  color: red\n  $first\n    color: blue\n"));
    expose("w", w);
    ASSERT_TRUE(run("w.onStyleApply = function(self, name) if name == '$first' and not added then "
                    "added = true root:addChild(other) end end"));
    root->addChild(w);
    EXPECT_TRUE(w->isFirst());
    EXPECT_FALSE(w->isLast());
    EXPECT_TRUE(other->isLast());

    // Focusing f changes "focus" and then "active": its "$focus" sub-style
    // disables it in between, so it never becomes active.
    const auto f = make("f", root);
    f->setStyleFromNode(parseStyle("Item\n  color: red\n  $focus\n    color: blue\n"));
    expose("f", f);
    ASSERT_TRUE(run("f.onStyleApply = function(self, name) if name == '$focus' then self:disable() end end"));
    root->focusChild(f, Fw::ActiveFocusReason);
    EXPECT_TRUE(f->isFocused());
    EXPECT_TRUE(f->isDisabled());
    EXPECT_FALSE(f->isActive());
    root->destroy();
}

TEST_F(WidgetStyle, AWidgetDestroyedByAStateItGainsWhenAddedIsLeftAlone)
{
    g_luaInterface.addClassMemberFunction<UIWidget>("destroy", &UIWidget::destroy);
    for (const char* victim : { "self", "root" }) {
        const auto root = make("root");
        expose("root", root);
        const auto w = make("w");
        w->setStyleFromNode(parseStyle("Item\n  color: red\n  $first\n    color: blue\n  $last\n    opacity: 0.5\n"));
        expose("w", w);
        clearLog();
        ASSERT_TRUE(run(std::string("w.onStyleApply = function(self, name) table.insert(log, name) if name == '$first' then ") +
                        victim + ":destroy() end end"));
        root->addChild(w);
        // The destroyed widget's later states ("last") are not restyled.
        EXPECT_EQ(logText(), "$first") << victim;
        EXPECT_TRUE(w->isDestroyed()) << victim;
        EXPECT_FALSE(root->hasChild(w)) << victim;
        EXPECT_EQ(root->isDestroyed(), std::string_view(victim) == "root");
        if (!root->isDestroyed())
            root->destroy();
    }
}

// Focus restyles a widget for "focus", then for "active", whose change
// reaches a widget's children before the widget itself; losing it undoes both
// in the same order. The restyles the focus a widget takes while its first
// style is being applied asks for become one, at the end of the pass.
TEST_F(WidgetStyle, FocusRestylesForFocusThenActiveWithTheChildrenFirst)
{
    constexpr const char* styled = "Item\n  color: red\n  $focus\n    color: blue\n  $active\n    opacity: 0.5\n";
    for (const bool withChild : { false, true }) {
        const auto root = make("root");
        root->setAutoFocusPolicy(Fw::AutoFocusNone);
        const auto w = make("w", root);
        expose("w", w);
        ASSERT_TRUE(run("w.onStyleApply = function(self, name) table.insert(log, 'w' .. name) end"));
        w->setStyleFromNode(parseStyle(styled));
        if (withChild) {
            // Focused by its first style (the parent's policy): the restyles
            // that asks for wait for the end of the pass, after the one the
            // new style itself gets.
            const auto c = make("c", w);
            expose("c", c);
            ASSERT_TRUE(run("c.onStyleApply = function(self, name) table.insert(log, 'c' .. name) end"));
            clearLog();
            c->setStyleFromNode(parseStyle(styled));
            EXPECT_TRUE(c->isFocused());
            EXPECT_TRUE(c->hasProp(UIWidget::PropUpdateStyleScheduled));
            EXPECT_EQ(logText(), "cItem|c$focus");
            poll();
            EXPECT_EQ(logText(), "cItem|c$focus|c$focus");
            EXPECT_FALSE(c->hasProp(UIWidget::PropUpdateStyleScheduled));
        }
        clearLog();
        root->focusChild(w, Fw::ActiveFocusReason);
        EXPECT_TRUE(w->isActive());
        EXPECT_EQ(logText(), withChild ? "w$focus|c$active|w$active" : "w$focus|w$active");
        clearLog();
        root->focusChild(nullptr, Fw::ActiveFocusReason);
        EXPECT_FALSE(w->isFocused());
        EXPECT_FALSE(w->isActive());
        EXPECT_EQ(logText(), withChild ? "w$active|c$focus|w" : "w$active|w");
        root->destroy();
    }
}

} // namespace
