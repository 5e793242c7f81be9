// The base style keys read from style text: shorthands, draw-order clamps,
// borders, the layout key, anchor keys with their errors and the Lua prefixes.
#include "support/UIWidgetTestSupport.h"

#include <functional>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "graphics/TextureManager.h"
#include "graphics/VertexArray.h"
#include "support/GraphicsFixtures.h"

#include "ui/UIAnchorLayout.h"
#include "ui/UIGridLayout.h"
#include "ui/UIVerticalLayout.h"

namespace {

using uitest::WidgetTest;
using BaseStyle = WidgetTest;

TEST_F(BaseStyle, MarginAndPaddingShorthands)
{
    struct Case
    {
        const char* value;
        std::vector<int> sides; // top, right, bottom, left
    };
    // One value sets all sides, two set vertical then horizontal, three set top, horizontal and
    // bottom. With "1 2 3" the left side therefore takes the 2 of the right.
    const std::vector<Case> cases{
        { "1 2 3 4", { 1, 2, 3, 4 } }, { "1 2 3", { 1, 2, 3, 2 } }, { "1 2", { 1, 2, 1, 2 } },
        { "7", { 7, 7, 7, 7 } },       { "1 2 3 4 5", { 9, 9, 9, 9 } }, // any other count: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto w = make("w");
        // Starting from 9, a value that appears in no style text, tells a rejected shorthand apart
        // from one that was applied in part.
        w->setMargin(9, 9, 9, 9);
        w->setPadding(9, 9, 9, 9);
        w->applyStyle(parseStyle(std::string("W\n  margin: ") + c.value + "\n  padding: " + c.value + "\n"));
        EXPECT_EQ((std::vector<int>{ w->getMarginTop(), w->getMarginRight(), w->getMarginBottom(), w->getMarginLeft() }), c.sides);
        EXPECT_EQ((std::vector<int>{ w->getPaddingTop(), w->getPaddingRight(), w->getPaddingBottom(), w->getPaddingLeft() }), c.sides);
    }
}

TEST_F(BaseStyle, DrawOrdersKeepTheLowByteClampedToFour)
{
    // The order of the two steps shows in 256: its low byte is 0, while clamping first would give
    // 4. For -1 the low byte is 255, which the clamp then brings down to 4.
    for (const auto& [value, order] : std::vector<std::pair<const char*, int>>{ { "2", 2 }, { "260", 4 }, { "256", 0 }, { "-1", 4 } }) {
        SCOPED_TRACE(value);
        const auto w = make("w");
        std::string style = "W\n";
        // All five keys get the same value in one style, so a key that skips the conversion fails
        // its own check below.
        for (const char* key : { "background", "border", "icon", "image", "text" })
            style += std::string("  ") + key + "-draw-order: " + value + "\n";
        w->applyStyle(parseStyle(style));
        EXPECT_EQ(w->getBackgroundDrawOrder(), order);
        EXPECT_EQ(w->getBorderDrawOrder(), order);
        EXPECT_EQ(w->getIconDrawOrder(), order);
        EXPECT_EQ(w->getImageDrawOrder(), order);
        EXPECT_EQ(w->getTextDrawOrder(), order);
    }
}

TEST_F(BaseStyle, BorderNeedsAWidthAndAColour)
{
    const auto w = make("w");
    // Keys apply in the order they are written: the shorthand sets all four widths to 3, then the
    // left one alone becomes 1. Swapped, the shorthand would overwrite the 1.
    w->applyStyle(parseStyle("W\n  border: 3 #ff0000\n  border-width-left: 1\n"));
    EXPECT_EQ(w->getBorderTopWidth(), 3);
    EXPECT_EQ(w->getBorderLeftWidth(), 1);
    EXPECT_EQ(w->getBorderBottomColor(), Color(255, 0, 0));
    // One word lacks the colour and three are too many; the shorthand takes exactly two.
    for (const char* bad : { "3", "3 red blue" }) {
        SCOPED_TRACE(bad);
        // A capture made for each round holds only that round's messages, so the count of 1 is not
        // blurred by the previous value.
        luatest::LogCapture log;
        w->applyStyle(parseStyle(std::string("W\n  border: ") + bad + "\n  border-width: 9\n"));
        EXPECT_EQ(log.matching("border param must have its width followed by its color").size(), 1u);
        EXPECT_EQ(w->getBorderTopWidth(), 3); // keys after the failing one are not applied
    }
}

TEST_F(BaseStyle, LayoutKeyCreatesReplacesOrConfiguresTheLayout)
{
    const auto w = make("w");
    w->setRect(Rect(0, 0, 100, 100));
    const auto child = make("child", w);
    child->setRect(Rect(0, 0, 10, 10));
    // A widget has an anchor layout before any style asks for one, which is what the first layout
    // key replaces.
    EXPECT_TRUE(w->getLayout()->isUIAnchorLayout());

    w->applyStyle(parseStyle("W\n  layout: verticalBox\n"));
    ASSERT_TRUE(w->getLayout()->isUIVerticalLayout());
    EXPECT_FALSE(child->isAnchored());
    // Updating directly gives the result now instead of after the dispatcher's pass. The box
    // stretches the child to its full width of 100 and keeps the height of 10.
    w->getLayout()->update();
    EXPECT_EQ(child->getRect(), Rect(0, 0, 100, 10));

    // A block without a type configures the layout in place.
    const UILayoutPtr vertical = w->getLayout();
    // The pointer kept above proves that the same object was configured: a new vertical layout
    // would pass the type check but fail the comparison.
    w->applyStyle(parseStyle("W\n  layout:\n    align-bottom: true\n"));
    EXPECT_EQ(w->getLayout(), vertical);
    // The cast does no check of its own; it relies on the isUIVerticalLayout assertion made on
    // this same object.
    EXPECT_TRUE(std::static_pointer_cast<UIVerticalLayout>(vertical)->isAlignBottom());

    // Naming a type inside the block replaces the vertical layout, and cell-size then reaches the
    // new grid. The only child fills the first cell at the origin, 20 x 30.
    w->applyStyle(parseStyle("W\n  layout:\n    type: grid\n    cell-size: 20 30\n"));
    ASSERT_TRUE(w->getLayout()->isUIGridLayout());
    EXPECT_EQ(child->getRect(), Rect(0, 0, 20, 30));

    luatest::LogCapture log;
    // An unknown type is reported and the grid stays in place, so a mistyped name does not leave
    // the widget without a layout.
    w->applyStyle(parseStyle("W\n  layout: table\n"));
    EXPECT_EQ(log.matching("cannot determine layout type").size(), 1u);
    EXPECT_TRUE(w->getLayout()->isUIGridLayout());
}

TEST_F(BaseStyle, AnchorKeysAndTheirErrors)
{
    const auto parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    const auto w = make("w", parent);
    w->setRect(Rect(0, 0, 10, 10));
    // Edge names are matched without regard to case in both the key and the target. The parent
    // spans 0..99, so a 10-pixel widget held at its right and bottom edges starts at 99 - 10 + 1 =
    // 90.
    w->applyStyle(parseStyle("W\n  anchors.Right: parent.RIGHT\n  anchors.bottom: parent.bottom\n"));
    EXPECT_EQ(w->getRect(), Rect(90, 90, 10, 10));
    // "none" removes just the bottom anchor. The right one still holds x at 90 while the new top
    // anchor moves y from 90 to 0.
    w->applyStyle(parseStyle("W\n  anchors.bottom: none\n  anchors.top: parent.top\n"));
    EXPECT_EQ(w->getRect(), Rect(90, 0, 10, 10));

    struct Case
    {
        const char* line;
        const char* error;
    };
    // A target needs exactly two parts, a widget and an edge, so one part and three parts give the
    // same error. An unknown edge has its own message depending on which side of the colon it
    // stands.
    for (const Case& c : std::vector<Case>{ { "anchors.left: parent", "invalid anchor description" },
                                            { "anchors.left: parent.left.x", "invalid anchor description" },
                                            { "anchors.middle: parent.left", "invalid anchor edge" },
                                            { "anchors.left: parent.middle", "invalid anchor target edge" } }) {
        SCOPED_TRACE(c.line);
        luatest::LogCapture log;
        w->applyStyle(parseStyle(std::string("W\n  ") + c.line + "\n"));
        EXPECT_EQ(log.matching(c.error).size(), 1u);
    }

    const auto boxed = make("boxed");
    const auto inBox = make("inBox", boxed);
    // The parent's layout decides whether anchors can be made, so a box layout turns the anchor
    // key of its child into an error.
    boxed->setLayout(std::make_shared<UIVerticalLayout>(boxed));
    // This capture also serves the orphan below; the two checks look for different messages, so
    // they do not disturb each other.
    luatest::LogCapture log;
    inBox->applyStyle(parseStyle("W\n  anchors.fill: parent\n"));
    EXPECT_EQ(log.matching("cannot create anchor, the parent widget doesn't use anchor layout!").size(), 1u);

    // Without a parent: an error while the first application is to come (a
    // failed one leaves it to come), skipped once one has succeeded.
    const auto orphan = make("orphan");
    // This application fails and logs the one error counted below.
    orphan->setStyleFromNode(parseStyle("W\n  anchors.centerIn: parent\n"));
    // The first application that succeeds; from here on a missing parent no longer counts as an
    // error.
    orphan->setStyleFromNode(parseStyle("W\n  color: blue\n"));
    // A skipped anchor key does not end the pass the way an error does: the colour after it is
    // still applied, which is why the result is red and not blue.
    orphan->applyStyle(parseStyle("W\n  anchors.centerIn: parent\n  color: red\n"));
    EXPECT_EQ(log.matching("cannot create anchor, there is no parent widget!").size(), 1u);
    EXPECT_EQ(orphan->getColor(), Color(255, 0, 0));
}

TEST_F(BaseStyle, LuaFunctionsOnceAndExpressionsEveryTime)
{
    const auto w = make("w");
    expose("w", w);
    // The text after @ is the body of a function that runs when called, while the text after & is
    // evaluated and its value stored in the field.
    w->setStyleFromNode(parseStyle("W\n  @onFirst: return 'one'\n  &sum: 1 + 1\n"));
    poll();
    // The second style tries to change both: the function from the first application stays, but
    // the expression is evaluated again, giving 2 + 2 = 4.
    w->applyStyle(parseStyle("W\n  @onFirst: return 'two'\n  &sum: 2 + 2\n"));
    ASSERT_TRUE(run("result = w.onFirst() .. ' ' .. w.sum"));
    EXPECT_EQ(global("result"), "one 4");
}

TEST_F(BaseStyle, GeometryBackgroundAndOpacityKeys)
{
    const auto w = make("w");
    // The minimum comes after the size and still raises the width from 99 to 120. The height has
    // no limit and stays 49.
    w->applyStyle(parseStyle("W\n  size: 99 49\n  pos: 3 4\n  min-width: 120\n  background-offset-x: 10\n"
                             "  background-color: #00ff0080\n  opacity: 2\n"));
    EXPECT_EQ(w->getRect(), Rect(3, 4, 120, 49));
    EXPECT_EQ(w->getBackgroundRect().left(), 10);
    // The last two hex digits are the alpha: 0x80 is 128.
    EXPECT_EQ(w->getBackgroundColor(), Color(0, 255, 0, 128));
    // Opacity is kept within 0 to 1, so 2 becomes 1.
    EXPECT_EQ(w->getOpacity(), 1.0f);
    // This is NaN, for which every ordered comparison is false; an ordinary clamp could let it
    // through, so it has to end up as 0.
    w->setOpacity(0.0f / 0.0f);
    EXPECT_EQ(w->getOpacity(), 0.0f);
}

// A key is looked up once and kept with its node: the same node read by
// every pass and by many widgets, and read by its new name once renamed.
TEST_F(BaseStyle, AKeyNodeIsReadByItsCurrentTagByEveryPassAndWidget)
{
    const ZAMLNodePtr style = parseStyle("W\n  width: 7\n  image-width: 8\n  text-offset: 9 1\n");
    const auto a = make("a");
    const auto b = make("b");
    // Both widgets read the very same nodes, so b gets whatever a's pass has kept with them.
    a->applyStyle(style);
    b->applyStyle(style);
    for (const auto& w : { a, b }) {
        EXPECT_EQ(w->getWidth(), 7);
        EXPECT_EQ(w->getImageRect().width(), 8);
        EXPECT_EQ(w->getTextOffset(), Point(9, 1));
    }

    // The nodes have already been read under their old names, so a lookup kept from then must not
    // outlive the new tag.
    style->get("width")->setTag("height");
    style->get("image-width")->setTag("image-height");
    style->get("text-offset")->setTag("margin");
    a->applyStyle(style);
    EXPECT_EQ(a->getHeight(), 7);
    EXPECT_EQ(a->getImageRect().height(), 8);
    // The former text-offset value "9 1" is now read as a two-value margin: 9 for top and bottom,
    // 1 for right and left.
    EXPECT_EQ(a->getMarginTop(), 9);
    EXPECT_EQ(a->getMarginRight(), 1);
}

} // namespace

namespace {

TEST(RectAlignIn, PlacesTheRectAtTheNinePlacesKeepingItsSize)
{
    // Edges are inclusive, so a 10 x 5 rect at the right starts at 109 - 10 + 1 = 100 and one at
    // the bottom at 69 - 5 + 1 = 65.
    const Rect container(10, 20, 100, 50); // 10..109, 20..69
    struct Case
    {
        int alignment;
        Point topLeft;
    };
    for (const Case& c : std::vector<Case>{ { 5, { 10, 20 } },
                                            { 6, { 100, 20 } },
                                            { 9, { 10, 65 } },
                                            { 10, { 100, 65 } },
                                            { 20, { 55, 20 } }, // (10 + 109) / 2 - 9 / 2 = 59 - 4
                                            { 24, { 55, 65 } },
                                            { 33, { 10, 42 } }, // (20 + 69) / 2 - 4 / 2 = 44 - 2
                                            { 34, { 100, 42 } },
                                            { 48, { 55, 42 } },
                                            { 1, { 3, 4 } } }) {
        SCOPED_TRACE(c.alignment);
        // The start lies outside the container, so a rect that was not moved is easy to tell; the
        // case with alignment 1 expects exactly that.
        Rect r(3, 4, 10, 5);
        r.alignIn(container, c.alignment);
        EXPECT_EQ(r, Rect(c.topLeft, Size(10, 5)));
    }
}

TEST_F(BaseStyle, IconKeysSetTheIconGeometry)
{
    const auto w = make("w");
    // Later keys refine earlier ones: icon-width turns the rect's 3 into 8, and icon-offset-x
    // turns the offset's 2 into 5 while y stays 3.
    w->applyStyle(parseStyle("W\n  icon-rect: 1 2 3 4\n  icon-width: 8\n  icon-clip: 0 0 16 16\n  icon-offset: 2 3\n"
                             "  icon-offset-x: 5\n  icon-align: right\n  icon-color: #ff000080\n"));
    EXPECT_EQ(w->getIconRect(), Rect(1, 2, 8, 4));
    EXPECT_EQ(w->getIconClip(), Rect(0, 0, 16, 16));
    EXPECT_EQ(w->getIconOffset(), Point(5, 3));
    // A side named alone is centred on the other axis, so "right" means right and vertically
    // centred.
    EXPECT_EQ(w->getIconAlign(), Fw::AlignRightCenter);
    EXPECT_EQ(w->getIconColor(), Color(255, 0, 0, 128));
    // Loading waits for the dispatcher; an empty path leaves no icon.
    w->setIcon("");
    poll();
    EXPECT_EQ(w->getIcon(), nullptr);
}

// The keys of geometry, background, icon, state and single sides that the
// tests above leave out, each applied to a fresh widget at (1, 2) of 40 x 30.
TEST_F(BaseStyle, EachRemainingKeyReachesItsMember)
{
    // The keys are style lines joined by a line break and two spaces, which keeps each at the same
    // depth under W. The check gets the widget once the style is applied.
    struct Case
    {
        const char* keys;
        std::function<void(const UIWidget&)> check;
    };
    // Most cases change one value and compare the whole rect, so a key that also moved another
    // coordinate would show. Where two keys meet, the later one wins for its part:
    // background-offset 5 6 replaces the origin of background-rect 1 2 3 4 and leaves its size 3 x
    // 4.
    const std::vector<Case> cases{
        { "x: 7", [](const UIWidget& w) { EXPECT_EQ(w.getRect(), Rect(7, 2, 40, 30)); } },
        { "y: 9", [](const UIWidget& w) { EXPECT_EQ(w.getRect(), Rect(1, 9, 40, 30)); } },
        { "height: 12", [](const UIWidget& w) { EXPECT_EQ(w.getRect(), Rect(1, 2, 40, 12)); } },
        { "max-width: 20\n  min-height: 50", [](const UIWidget& w) { EXPECT_EQ(w.getRect(), Rect(1, 2, 20, 50)); } },
        { "max-height: 10", [](const UIWidget& w) { EXPECT_EQ(w.getRect().height(), 10); } },
        { "min-size: 50 40", [](const UIWidget& w) { EXPECT_EQ(w.getRect(), Rect(1, 2, 50, 40)); } },
        { "max-size: 10 12",
          [](const UIWidget& w) {
              EXPECT_EQ(w.getMaxSize(), Size(10, 12));
              // Setting the limit also shrinks the current 40 x 30 rect, with its position kept.
              EXPECT_EQ(w.getRect(), Rect(1, 2, 10, 12));
          } },
        { "fixed-size: true", [](const UIWidget& w) { EXPECT_TRUE(w.isFixedSize()); } },
        { "background: red", [](const UIWidget& w) { EXPECT_EQ(w.getBackgroundColor(), Color(255, 0, 0)); } },
        { "background-offset-y: 6", [](const UIWidget& w) { EXPECT_EQ(w.getBackgroundOffsetY(), 6); } },
        { "background-rect: 1 2 3 4\n  background-offset: 5 6",
          [](const UIWidget& w) { EXPECT_EQ(w.getBackgroundRect(), Rect(5, 6, 3, 4)); } },
        { "background-width: 20\n  background-height: 8",
          [](const UIWidget& w) { EXPECT_EQ(w.getBackgroundSize(), Size(20, 8)); } },
        { "background-size: 5 6", [](const UIWidget& w) { EXPECT_EQ(w.getBackgroundSize(), Size(5, 6)); } },
        { "icon-offset-y: 5", [](const UIWidget& w) { EXPECT_EQ(w.getIconOffset(), Point(0, 5)); } },
        { "icon-height: 7", [](const UIWidget& w) { EXPECT_EQ(w.getIconHeight(), 7); } },
        { "icon-size: 8 9", [](const UIWidget& w) { EXPECT_EQ(w.getIconSize(), Size(8, 9)); } },
        { "rotation: 90", [](const UIWidget& w) { EXPECT_EQ(w.getRotation(), 90.0f); } },
        { "enabled: false", [](const UIWidget& w) { EXPECT_FALSE(w.isEnabled()); } },
        { "visible: false", [](const UIWidget& w) { EXPECT_FALSE(w.isExplicitlyVisible()); } },
        { "checked: true\n  on: true",
          [](const UIWidget& w) {
              EXPECT_TRUE(w.isChecked());
              // Checked and on are separate states: both can hold at once, and neither key clears
              // the other.
              EXPECT_TRUE(w.isOn());
          } },
        { "draggable: true\n  phantom: true\n  clipping: true\n  focusable: false",
          [](const UIWidget& w) {
              EXPECT_TRUE(w.isDraggable());
              EXPECT_TRUE(w.isPhantom());
              EXPECT_TRUE(w.isClipping());
              EXPECT_FALSE(w.isFocusable());
          } },
        { "auto-focus: first", [](const UIWidget& w) { EXPECT_EQ(w.getAutoFocusPolicy(), Fw::AutoFocusFirst); } },
        { "border-width-top: 2\n  border-width-right: 3\n  border-width-bottom: 4",
          [](const UIWidget& w) {
              EXPECT_EQ(w.getBorderTopWidth(), 2);
              EXPECT_EQ(w.getBorderRightWidth(), 3);
              EXPECT_EQ(w.getBorderBottomWidth(), 4);
              // No key names the left side, so it must keep its width of 0.
              EXPECT_EQ(w.getBorderLeftWidth(), 0);
          } },
        { "border-color: blue\n  border-color-top: red\n  border-color-right: green\n  border-color-bottom: white",
          [](const UIWidget& w) {
              EXPECT_EQ(w.getBorderTopColor(), Color(255, 0, 0));
              EXPECT_EQ(w.getBorderRightColor(), Color(0, 255, 0));
              EXPECT_EQ(w.getBorderBottomColor(), Color(255, 255, 255));
              // The left side has no key of its own and keeps the blue of the shorthand, which has
              // to stand first or it would repaint the other three.
              EXPECT_EQ(w.getBorderLeftColor(), Color(0, 0, 255));
          } },
        { "border-color-left: red", [](const UIWidget& w) { EXPECT_EQ(w.getBorderLeftColor(), Color(255, 0, 0)); } },
        { "margin-top: 1\n  margin-right: 2\n  margin-bottom: 3\n  margin-left: 4",
          [](const UIWidget& w) {
              EXPECT_EQ((std::vector<int>{ w.getMarginTop(), w.getMarginRight(), w.getMarginBottom(), w.getMarginLeft() }),
                        (std::vector<int>{ 1, 2, 3, 4 }));
          } },
        { "padding-top: 1\n  padding-right: 2\n  padding-bottom: 3\n  padding-left: 4",
          [](const UIWidget& w) {
              EXPECT_EQ((std::vector<int>{ w.getPaddingTop(), w.getPaddingRight(), w.getPaddingBottom(), w.getPaddingLeft() }),
                        (std::vector<int>{ 1, 2, 3, 4 }));
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new widget for each case keeps the limits and states of one from reaching the next.
        const auto w = make("w");
        w->setRect(Rect(1, 2, 40, 30));
        luatest::LogCapture log;
        w->applyStyle(parseStyle(std::string("W\n  ") + c.keys + "\n"));
        // An error stops the remaining keys of a style, so this is checked first: it names the
        // cause when the value checks fail as well.
        EXPECT_TRUE(log.matching("failed to apply style").empty());
        c.check(*w);
    }
}

// "icon" and "icon-source" resolve against the style's folder; the clip
// becomes the whole texture once the dispatcher has loaded it.
TEST_F(BaseStyle, IconSourcesResolveAgainstTheStyleFolder)
{
    // A texture cached under the same path by another test would hide the file written here.
    g_textures.clearCache();
    write("styles/icon.png", testsupport::solidPng(6, 4, 0xff0000ffu));
    for (const char* key : { "icon", "icon-source" }) {
        SCOPED_TRACE(key);
        const auto w = make("w");
        // The style is parsed under a source name in /styles, which makes the relative "icon.png"
        // mean /styles/icon.png, the file written above.
        std::istringstream in{ std::string("W\n  ") + key + ": icon.png\n" };
        w->applyStyle(ZAMLDocument::parse(in, "/styles/test.zaui")->children().front());
        EXPECT_EQ(w->getIcon(), nullptr); // loading waits for the dispatcher
        poll();
        ASSERT_NE(w->getIcon(), nullptr);
        // No clip was styled, so it comes from the texture's own size of 6 x 4.
        EXPECT_EQ(w->getIconClip(), Rect(0, 0, 6, 4));
    }
    // Cleared again so that no later test gets this picture from the cache.
    g_textures.clearCache();
}

// The background, border and icon steps recorded into the real
// user-interface pool, read back as the quads each draw holds.
class DrawingSteps : public uitest::PooledWidgetTest
{
protected:
    // The defaulted comparison lets a whole vector be compared at once, so a missing, extra or
    // misplaced quad fails along with a wrong rect or colour.
    struct Quad
    {
        Rect rect;
        Color color;
        bool textured;
        bool operator==(const Quad&) const = default;
    };

    // One frame of the steps, as the pool keeps it: every quad in draw order.
    static std::vector<Quad> quadsOf(const std::function<void()>& fill)
    {
        std::vector<Quad> quads;
        // One draw can hold several quads that share its state, hence the loop inside; colour and
        // texture belong to the draw and are repeated for each of its quads.
        for (const auto& draw : record(fill)) {
            const VertexArray& v = draw.coords->getVertexArray();
            // A quad is two triangles, so six points of two floats, 12 in all. The bound leaves
            // out a tail too short for a whole quad.
            for (size_t i = 0; i + 12 <= v.floatCount(); i += 12) {
                const float* q = v.vertices() + i; // left, top, right, top, left, bottom, ...
                // The first point is the top-left corner and the last the bottom-right. Vertices
                // lie on the outer edge while Rect is inclusive, hence the - 1: a right vertex at
                // 50 means the last pixel is 49.
                quads.push_back({ Rect(Point(int(q[0]), int(q[1])), Point(int(q[10]) - 1, int(q[11]) - 1)), draw.state.color,
                                  draw.state.texture != nullptr });
            }
        }
        return quads;
    }
};

TEST_F(DrawingSteps, BackgroundFillsTheWidgetOrItsOffsetRectAndNothingWhenTransparent)
{
    const auto w = make("w");
    const Rect screen(10, 20, 40, 30);
    const Color green(0, 255, 0);
    w->setBackgroundColor(green);
    EXPECT_EQ(quadsOf([&] { w->drawBackground(screen); }), (std::vector<Quad>{ { screen, green, false } }));

    // The background rect is relative to the widget: 10 + 5 = 15 and 20 + 5 = 25, with its own
    // size instead of the widget's.
    w->setBackgroundRect(Rect(5, 5, 10, 10));
    EXPECT_EQ(quadsOf([&] { w->drawBackground(screen); }), (std::vector<Quad>{ { Rect(15, 25, 10, 10), green, false } }));

    // With an alpha of 0 no quad is recorded at all, rather than an invisible one.
    w->setBackgroundColor(Color(0, 255, 0, 0));
    EXPECT_TRUE(quadsOf([&] { w->drawBackground(screen); }).empty());
}

TEST_F(DrawingSteps, BordersAreDrawnInsideTopRightBottomLeftAndOverlapAtTheCorners)
{
    const auto w = make("w");
    // A different colour for each side shows which border a quad belongs to, and so the order they
    // are drawn in.
    const Color top(255, 0, 0), right(0, 255, 0), bottom(0, 0, 255), left(255, 255, 0);
    w->applyStyle(parseStyle("W\n  border-width-top: 2\n  border-width-right: 3\n  border-width-bottom: 4\n"
                             "  border-width-left: 5\n  border-color-top: #ff0000\n  border-color-right: #00ff00\n"
                             "  border-color-bottom: #0000ff\n  border-color-left: #ffff00\n"));
    // The right border starts at 49 - 3 + 1 = 47 and the bottom one at 49 - 4 + 1 = 46. Each runs
    // the full length of its side, so at a shared corner the one drawn later covers the other.
    const Rect screen(10, 20, 40, 30); // 10..49 x 20..49
    EXPECT_EQ(quadsOf([&] { w->drawBorder(screen); }), (std::vector<Quad>{
                                                           { Rect(10, 20, 40, 2), top, false },
                                                           { Rect(47, 20, 3, 30), right, false },
                                                           { Rect(10, 46, 40, 4), bottom, false },
                                                           { Rect(10, 20, 5, 30), left, false },
                                                       }));

    // Wider than half the widget: the sides overlap; 0 or less: that side is not drawn.
    w->setBorderWidthTop(20);
    w->setBorderWidthRight(0);
    w->setBorderWidthBottom(-1);
    // The top is 20 of 30 rows high and is not cut back, and the left border keeps its width of 5
    // from the style.
    EXPECT_EQ(quadsOf([&] { w->drawBorder(screen); }), (std::vector<Quad>{
                                                           { Rect(10, 20, 40, 20), top, false },
                                                           { Rect(10, 20, 5, 30), left, false },
                                                       }));
}

TEST_F(DrawingSteps, IconsAreCentredAlignedOrPlacedByTheirRect)
{
    write("icon.png", testsupport::solidPng(7, 4, 0xff0000ffu));
    const auto w = make("w");
    w->setIcon("/icon.png");
    // The path is set but the texture is not there yet, and drawing in this state must simply
    // record nothing.
    EXPECT_TRUE(quadsOf([&] { w->drawIcon(Rect(0, 0, 10, 10)); }).empty()); // not loaded before the dispatcher's pass
    poll();
    ASSERT_NE(w->getIcon(), nullptr);
    const Color white = Color::white;
    const Rect screen(10, 20, 40, 30); // 10..49 x 20..49

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        Rect dest;
    };
    // Bottom right gives 49 - 7 + 1 = 43 and 49 - 4 + 1 = 46. The offset is added to the centred
    // place: 26 + 2 and 33 - 3. An icon rect is relative to the widget, 10 + 1 and 20 + 2, and
    // stretches the 7 x 4 picture to 14 x 8.
    const std::vector<Case> cases{
        // centre: (10 + 49) / 2 - 6 / 2 = 26, (20 + 49) / 2 - 3 / 2 = 33
        { "centred", [] {}, Rect(26, 33, 7, 4) },
        { "aligned bottom right", [&] { w->setIconAlign(Fw::AlignBottomRight); }, Rect(43, 46, 7, 4) },
        { "offset", [&] { w->setIconOffset(Point(2, -3)); }, Rect(28, 30, 7, 4) },
        { "its own rect", [&] { w->setIconRect(Rect(1, 2, 14, 8)); }, Rect(11, 22, 14, 8) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one widget because its icon is loaded once, so each setting is put back
        // before the case changes its own.
        w->setIconAlign(Fw::AlignNone);
        w->setIconOffset(Point(0, 0));
        w->setIconRect(Rect());
        c.setUp();
        EXPECT_EQ(quadsOf([&] { w->drawIcon(screen); }), (std::vector<Quad>{ { c.dest, white, true } }));
    }

    // An empty path removes the icon.
    w->setIcon("");
    // Removal goes through the dispatcher as loading does, so the check has to come after this
    // pass.
    poll();
    EXPECT_TRUE(quadsOf([&] { w->drawIcon(screen); }).empty());
}

} // namespace
