// Scripts set each geometry, style, image and text property of a widget
// through the UIWidget class and read it back with the matching getter, on a
// fresh widget per row.
#include <gtest/gtest.h>

#include <sstream>

#include "support/FrameworkLuaTest.h"
#include "runtime/EventDispatcher.h"
#include "graphics/FontManager.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"
#include "support/GLContext.h"
#include "support/GraphicsFixtures.h"
#include "support/TestFonts.h"
#include "ui/UIManager.h"
#include "zaml/ZAMLDocument.h"

namespace {

// One setter and its read-back. `set` runs with a fresh widget `w` whose
// parent is `p` (100x100 at the origin, with the anchor layout a parent gets
// with its first child); `get` is an expression whose value is shown as text
// (a table as its fields in the order x y width height r g b a, then its
// array items). With `beforePass` the value is read twice: before the
// dispatcher's next pass (it must be `beforePass`) and after it (it must be
// `expected`).
struct SetterCase
{
    // Lua statements run as one chunk after fresh(), with w and p as globals. A row often sets up
    // state before the setter it checks, and the pair of calls matters: after setBackgroundRect
    // with 100x50 at the origin, setBackgroundOffsetX(10) moves only the left edge and leaves a
    // width of 90, while setBackgroundOffset({x = 10, y = 5}) moves the whole rect and keeps
    // 100x50.
    const char* set;
    // read() pastes this after a Lua return and hands the result to show, which takes one
    // argument, so it must be a single expression. Several values go into one table constructor. A
    // getter that may give nil is compared with nil there, because show walks the items with
    // ipairs, which would stop at the first nil.
    const char* get;
    // Matched exactly against the text from show, where nested tables are flattened and joined by
    // single blanks. So "3 4 1 2 3 4" is an offset of 3 4 followed by a rect of 1 2 3 4.
    const char* expected;
    // Null in the rows that leave it out, and the loop tests for that. Such a row is read once,
    // with no poll by the loop between the setter and the getter, so giving a value here is also
    // what makes the loop run a pass for the row.
    const char* beforePass = nullptr;
};

// Rows are independent of each other, so they can be added or moved freely. Some expected values
// need working out. Centres use the inclusive last pixel and integer division that truncates
// toward zero: x 10 with width 10 spans 10 to 19, so 29 / 2 gives 14, and -9 with width 6 spans -9
// to -4, so -13 / 2 gives -6. In the wrap row 'ab ab' measures 5 + 8 + 5 = 18 and fits in 20, a
// third 'ab' would make 31, so it wraps and two lines of 14 give 28.
const SetterCase kSetterCases[] = {
    // rect and its parts
    { "w:setRect({x = 10, y = 10, width = 10, height = 20})", "w:getRect()", "10 10 10 20" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 20})", "w:getCenter()", "14 19" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 20})", "w:getSize()", "10 20" },
    { "w:setRect({x = -9, y = -9, width = 6, height = 6})", "w:getCenter()", "-6 -6" },
    { "", "{w:getWidth(), w:getHeight(), w:getCenter().x, w:getCenter().y}", "0 0 0 0" },
    { "", "w:containsPoint({x = 0, y = 0})", "false" },
    { "w:setSize({width = 5, height = 5}) w:setX(7)", "w:getX() .. ' ' .. w:getY()", "7 0" },
    { "w:setSize({width = 5, height = 5}) w:setY(8)", "w:getPosition()", "0 8" },
    { "w:setSize({width = 5, height = 5}) w:setPosition({x = 3, y = 4})", "w:getRect()", "3 4 5 5" },
    { "w:setSize({width = 5, height = 5}) w:move(-2, 6)", "w:getRect()", "-2 6 5 5" },
    { "w:setPosition({x = 3, y = 4}) w:setWidth(30)", "w:getRect()", "3 4 30 0" },
    { "w:setPosition({x = 3, y = 4}) w:setHeight(40)", "w:getRect()", "3 4 0 40" },
    { "w:setPosition({x = 3, y = 4}) w:setSize({width = 7, height = 8})", "w:getRect()", "3 4 7 8" },
    { "w:setPosition({x = 3, y = 4}) w:resize(12, 13)", "w:getRect()", "3 4 12 13" },
    { "w:setSize({width = 20, height = 20}) w:setWidth(0)", "tostring(w:getRect().width) .. ' ' .. w:getWidth()", "0 0" },
    // size limits apply at once
    { "", "{w:getMinSize(), w:getMaxSize()}", "-1 -1 -1 -1" },
    { "w:setSize({width = 20, height = 20}) w:setMinWidth(50)", "{w:getMinWidth(), w:getWidth()}", "50 50" },
    { "w:setSize({width = 20, height = 20}) w:setMaxWidth(10)", "{w:getMaxWidth(), w:getWidth()}", "10 10" },
    { "w:setMaxWidth(10) w:setMaxWidth(-1) w:setWidth(90)", "{w:getMaxWidth(), w:getWidth()}", "-1 90" },
    { "w:setSize({width = 20, height = 20}) w:setMinHeight(30)", "{w:getMinHeight(), w:getHeight()}", "30 30" },
    { "w:setSize({width = 20, height = 20}) w:setMaxHeight(15)", "{w:getMaxHeight(), w:getHeight()}", "15 15" },
    { "w:setSize({width = 20, height = 20}) w:setMinSize({width = 25, height = 30})", "{w:getMinSize(), w:getSize()}", "25 30 25 30" },
    { "w:setSize({width = 20, height = 20}) w:setMaxSize({width = 5, height = 6})", "{w:getMaxSize(), w:getSize()}", "5 6 5 6" },
    { "w:setFixedSize(true)", "w:isFixedSize()", "true" },
    { "w:setVirtualOffset({x = 3, y = -4})", "w:getVirtualOffset()", "3 -4" },
    // margins and paddings
    { "w:setMargin(5)", "{w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft()}", "5 5 5 5" },
    { "w:setMarginHorizontal(3)", "{w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft()}", "0 3 0 3" },
    { "w:setMarginVertical(2)", "{w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft()}", "2 0 2 0" },
    { "w:setMarginTop(1) w:setMarginRight(2) w:setMarginBottom(3) w:setMarginLeft(4)",
      "{w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft()}", "1 2 3 4" },
    { "w:setPadding(6)", "{w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft()}", "6 6 6 6" },
    { "w:setPaddingHorizontal(3)", "{w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft()}", "0 3 0 3" },
    { "w:setPaddingVertical(2)", "{w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft()}", "2 0 2 0" },
    { "w:setPaddingTop(1) w:setPaddingRight(2) w:setPaddingBottom(3) w:setPaddingLeft(4)",
      "{w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft()}", "1 2 3 4" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 10}) w:setMargin(5)", "w:getMarginRect()", "5 5 20 20" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 10}) w:setPadding(2)", "w:getPaddingRect()", "12 12 6 6" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 10}) w:setPadding(1)",
      "{w:getChildrenRect().x, w:getChildrenRect().width}", "11 8" },
    // point and rect tests
    { "w:setRect({x = 0, y = 0, width = 10, height = 10})",
      "{w:containsPoint({x = 9, y = 0}), w:containsPoint({x = 10, y = 0})}", "true false" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 10}) w:setMargin(5)",
      "{w:containsMarginPoint({x = 5, y = 24}), w:containsMarginPoint({x = 4, y = 24})}", "true false" },
    { "w:setRect({x = 0, y = 0, width = 10, height = 10}) w:setPadding(6)",
      "{w:containsPaddingPoint({x = 5, y = 5}), w:containsPaddingPoint({x = 4, y = 4})}", "false false" },
    { "w:setRect({x = 0, y = 0, width = 10, height = 10}) w:setPadding(2)",
      "{w:containsPaddingPoint({x = 2, y = 7}), w:containsPaddingPoint({x = 1, y = 7})}", "true false" },
    { "w:setRect({x = 0, y = 0, width = 10, height = 10})", "w:intersects({x = 9, y = 9, width = 5, height = 5})", "true" },
    { "w:setRect({x = 0, y = 0, width = 10, height = 10})", "w:intersects({x = 10, y = 0, width = 5, height = 5})", "false" },
    // an empty rect still counts by its corners
    { "w:setRect({x = 0, y = 0, width = 10, height = 10})", "w:intersects({x = 3, y = 3, width = 0, height = 0})", "true" },
    { "w:setRect({x = 10, y = 10, width = 10, height = 10}) w:setMargin(5)",
      "{w:intersectsMargin({x = 0, y = 0, width = 6, height = 6}), w:intersects({x = 0, y = 0, width = 6, height = 6})}",
      "true false" },
    { "w:setRect({x = 0, y = 0, width = 10, height = 10}) w:setPadding(3)",
      "{w:intersectsPadding({x = 0, y = 0, width = 3, height = 3}), w:intersectsPadding({x = 0, y = 0, width = 4, height = 4})}",
      "false true" },
    // layouts and anchors; anchored placement waits for the layout's pass
    { "w:setLayout(UIVerticalLayout.create(w))", "w:getLayout():isUIVerticalLayout()", "true" },
    // a parent is given an anchor layout with its first child
    { "", "{w:getLayout() == nil, w:hasAnchoredLayout(), w:getAnchoredLayout() == p:getLayout()}", "true true true" },
    { "p:setLayout(UIVerticalLayout.create(p))", "{w:hasAnchoredLayout(), w:getAnchoredLayout() == nil}", "false true" },
    { "p:setLayout(UIAnchorLayout.create(p))", "{w:hasAnchoredLayout(), w:getAnchoredLayout() == p:getLayout()}", "true true" },
    { "p:setLayout(UIAnchorLayout.create(p)) w:setSize({width = 10, height = 10}) w:centerIn('parent')", "w:getRect()",
      "45 45 10 10" },
    { "p:setLayout(UIAnchorLayout.create(p)) w:fill('parent')", "w:getRect()", "0 0 100 100" },
    { "p:setLayout(UIAnchorLayout.create(p)) w:setSize({width = 10, height = 10}) w:setMarginLeft(7)"
      " w:addAnchor(3, 'parent', 3) w:addAnchor(2, 'parent', 2)",
      "w:getRect()", "7 90 10 10" },
    // unhooked edges stay where they were placed when the parent grows
    { "p:setLayout(UIAnchorLayout.create(p)) w:setSize({width = 10, height = 10}) w:centerIn('parent') w:removeAnchor(6)"
      " p:setSize({width = 200, height = 200})",
      "w:getRect()", "45 95 10 10" },
    { "p:setLayout(UIAnchorLayout.create(p)) w:setSize({width = 10, height = 10}) w:centerIn('parent') w:breakAnchors()"
      " p:setSize({width = 200, height = 200})",
      "w:getRect()", "45 45 10 10" },
    { "w:setRect({x = 95, y = -3, width = 10, height = 10}) w:bindRectToParent()", "w:getRect()", "90 0 10 10" },
    // the widget's own layout places its children at once, or after the pass
    // while its updates are held off
    { "w:setSize({width = 50, height = 50}) w:setLayout(UIVerticalLayout.create(w))"
      " c = UIWidget.create() c:setHeight(10) w:addChild(c) d = UIWidget.create() d:setHeight(10) w:addChild(d)"
      " w:setPaddingTop(5)",
      "{c:getY(), d:getY()}", "5 15" },
    { "w:setSize({width = 50, height = 50}) w:setLayout(UIVerticalLayout.create(w))"
      " c = UIWidget.create() c:setHeight(10) w:addChild(c) w:disableUpdateTemporarily() w:setPaddingTop(5)"
      " w:updateLayout()",
      "c:getY()", "5", "0" },
    { "w:setSize({width = 50, height = 50}) w:setLayout(UIVerticalLayout.create(w))"
      " c = UIWidget.create() c:setHeight(10) w:addChild(c) c:setMarginTop(4) c:updateParentLayout()",
      "c:getY()", "4" },

    // style flags, colours, rotation and opacity
    { "w:setClipping(true)", "w:isClipping()", "true" },
    { "w:rotate(90)", "w:getRotation()", "90" },
    { "w:setRotation(-45.5)", "w:getRotation()", "-45.5" },
    { "w:setColor('#ff000080')", "w:getColor()", "255 0 0 128" },
    { "w:setBackgroundColor({r = 1, g = 2, b = 3, a = 4})", "w:getBackgroundColor()", "1 2 3 4" },
    { "w:setOpacity(0.25)", "w:getOpacity()", "0.25" },
    { "w:setOpacity(1.5)", "w:getOpacity()", "1" },
    { "w:setOpacity(-2)", "w:getOpacity()", "0" },
    { "w:setOpacity(0/0)", "w:getOpacity()", "0" },
    // the background rect
    { "w:setBackgroundRect({x = 0, y = 0, width = 100, height = 50}) w:setBackgroundOffsetX(10)",
      "{w:getBackgroundOffsetX(), w:getBackgroundWidth()}", "10 90" },
    { "w:setBackgroundRect({x = 0, y = 0, width = 100, height = 50}) w:setBackgroundOffsetY(5)",
      "{w:getBackgroundOffsetY(), w:getBackgroundHeight(), w:getBackgroundOffsetX(), w:getBackgroundWidth()}", "5 45 0 100" },
    { "w:setBackgroundRect({x = 0, y = 0, width = 100, height = 50}) w:setBackgroundOffset({x = 10, y = 5})",
      "w:getBackgroundRect()", "10 5 100 50" },
    { "w:setBackgroundRect({x = 0, y = 0, width = 100, height = 50}) w:setBackgroundOffset({x = 10, y = 5})",
      "w:getBackgroundOffset()", "10 5" },
    { "w:setBackgroundRect({x = 4, y = 4, width = 100, height = 50}) w:setBackgroundWidth(20)", "w:getBackgroundRect()", "4 4 20 50" },
    { "w:setBackgroundRect({x = 4, y = 4, width = 100, height = 50}) w:setBackgroundHeight(20)", "w:getBackgroundRect()", "4 4 100 20" },
    { "w:setBackgroundRect({x = 4, y = 4, width = 100, height = 50}) w:setBackgroundSize({width = 7, height = 8})",
      "w:getBackgroundSize()", "7 8" },
    { "", "w:getBackgroundRect()", "0 0 0 0" },
    // the icon's geometry, colour and alignment
    { "w:setIconColor('#00ff00')", "w:getIconColor()", "0 255 0 255" },
    { "w:setIconRect({x = 1, y = 2, width = 3, height = 4}) w:setIconOffset({x = 3, y = 4})",
      "{w:getIconOffset(), w:getIconRect()}", "3 4 1 2 3 4" },
    { "w:setIconOffsetX(5) w:setIconOffsetY(-6)", "{w:getIconOffsetX(), w:getIconOffsetY()}", "5 -6" },
    { "w:setIconRect({x = 1, y = 2, width = 3, height = 4}) w:setIconWidth(10)", "w:getIconRect()", "1 2 10 4" },
    { "w:setIconRect({x = 1, y = 2, width = 3, height = 4}) w:setIconHeight(10)", "{w:getIconWidth(), w:getIconHeight()}", "3 10" },
    { "w:setIconRect({x = 1, y = 2, width = 3, height = 4}) w:setIconSize({width = 8, height = 9})", "w:getIconSize()", "8 9" },
    { "w:setIconClip({x = 16, y = 0, width = 16, height = 16})", "w:getIconClip()", "16 0 16 16" },
    { "w:setIconAlign(10)", "w:getIconAlign()", "10" },
    // the icon is loaded on the dispatcher, and its clip becomes the texture
    { "w:setIcon('/icon.png')", "{w:getIconClip().width, w:getIconClip().height}", "32 16", "0 0" },
    { "w:setIconClip({x = 2, y = 2, width = 4, height = 4}) w:setIcon('/icon.png')", "w:getIconClip()", "2 2 4 4", "2 2 4 4" },
    // borders: all four at once, or one side
    { "w:setBorderWidth(3)", "{w:getBorderTopWidth(), w:getBorderRightWidth(), w:getBorderBottomWidth(), w:getBorderLeftWidth()}",
      "3 3 3 3" },
    { "w:setBorderWidthTop(1) w:setBorderWidthRight(2) w:setBorderWidthBottom(3) w:setBorderWidthLeft(4)",
      "{w:getBorderTopWidth(), w:getBorderRightWidth(), w:getBorderBottomWidth(), w:getBorderLeftWidth()}", "1 2 3 4" },
    { "", "{w:getBorderTopColor(), w:getBorderLeftWidth()}", "0 0 0 255 0" },
    { "w:setBorderColor('#010203')", "{w:getBorderTopColor(), w:getBorderRightColor(), w:getBorderBottomColor(), w:getBorderLeftColor()}",
      "1 2 3 255 1 2 3 255 1 2 3 255 1 2 3 255" },
    { "w:setBorderColorTop('#100000') w:setBorderColorRight('#200000') w:setBorderColorBottom('#300000') w:setBorderColorLeft('#400000')",
      "{w:getBorderTopColor().r, w:getBorderRightColor().r, w:getBorderBottomColor().r, w:getBorderLeftColor().r}", "16 32 48 64" },
    // draw orders keep 0 to 4
    { "w:setBackgroundDrawOrder(2) w:setImageDrawOrder(1) w:setIconDrawOrder(3) w:setTextDrawOrder(9) w:setBorderDrawOrder(255)",
      "drawOrders(w)", "2 1 3 4 4" },

    // image: a new widget has none; an empty widget grows to the image
    { "", "{'[' .. w:getImageSource() .. ']', w:getImageTextureWidth(), w:getImageTextureHeight(), w:getImageRect(), w:getImageWidth()}",
      "[] 0 0 0 0 0 0 0" },
    { "w:setImageSource('/icon.png')", "{w:getImageSource(), w:getImageTextureWidth(), w:getImageTextureHeight(), w:getSize()}",
      "/icon.png 32 16 32 16" },
    { "w:setSize({width = 10, height = 10}) w:setImageSource('/icon.png')", "w:getSize()", "10 10" },
    { "w:setSize({width = 10, height = 10}) w:setImageAutoResize(true) w:setImageSource('/icon.png')",
      "{w:isImageAutoResize(), w:getSize()}", "true 32 16" },
    { "w:setImageSource('/icon.png') w:setImageSource('')", "{'[' .. w:getImageSource() .. ']', w:getImageTextureWidth()}", "[] 0" },
    { "w:setImageSource('/missing.png')", "{w:getImageTextureWidth(), w:getSize()}", "0 0 0" },
    { "w:setImageClip({x = 1, y = 2, width = 3, height = 4})", "w:getImageClip()", "1 2 3 4" },
    { "w:setImageRect({x = 0, y = 0, width = 10, height = 10}) w:setImageOffset({x = 2, y = 3})", "w:getImageRect()",
      "2 3 10 10" },
    { "w:setImageRect({x = 0, y = 0, width = 10, height = 10}) w:setImageOffsetX(4) w:setImageOffsetY(5)",
      "{w:getImageOffsetX(), w:getImageOffsetY(), w:getImageOffset(), w:getImageSize()}", "4 5 4 5 6 5" },
    { "w:setImageWidth(7) w:setImageHeight(8)", "{w:getImageWidth(), w:getImageHeight()}", "7 8" },
    { "w:setImageSize({width = 6, height = 9})", "w:getImageRect()", "0 0 6 9" },
    { "w:setImageColor('#ff000080')", "w:getImageColor()", "255 0 0 128" },
    { "w:setImageFixedRatio(true) w:setImageSmooth(true)", "{w:isImageFixedRatio(), w:isImageSmooth(), w:isImageAutoResize()}",
      "true true false" },
    { "w:setImageRepeated(true)", "imageRepeated(w)", "true" }, // no Lua getter: read natively
    { "w:setImageRepeated(true) w:setImageRepeated(false)", "imageRepeated(w)", "false" },
    { "w:setImageBorder(2) w:setImageBorderRight(3)",
      "{w:getImageBorderTop(), w:getImageBorderRight(), w:getImageBorderBottom(), w:getImageBorderLeft()}", "2 3 2 2" },
    { "w:setImageBorderTop(1) w:setImageBorderBottom(4) w:setImageBorderLeft(5)",
      "{w:getImageBorderTop(), w:getImageBorderRight(), w:getImageBorderBottom(), w:getImageBorderLeft()}", "1 0 4 5" },

    // text, in the test font: 14 high, 'a' 2 wide, 'b' 3, a blank 8
    { "w:setColoredText('{a,#ff0000}b')", "w:getText()", "ab" },
    { "w:setColoredText('{a,b,#ff0000}c{d, blue}')", "w:getText()", "a,bcd" },
    { "w:setText('ab')", "{w:getTextSize(), w:getSize()}", "5 14 5 14" }, // an empty rect grows to the text
    { "w:setText('ab') w:clearText()", "'[' .. w:getText() .. ']'", "[]" },
    { "w:setSize({width = 50, height = 50}) w:setText('ab')", "w:getSize()", "50 50" },
    { "w:setSize({width = 50, height = 50}) w:setText('ab') w:setTextAutoResize(true)", "w:getSize()", "5 14" },
    { "w:setSize({width = 50, height = 50}) w:setText('ab') w:setTextHorizontalAutoResize(true)", "w:getSize()", "5 50" },
    { "w:setSize({width = 50, height = 50}) w:setText('ab') w:setTextVerticalAutoResize(true)", "w:getSize()", "50 14" },
    { "w:setSize({width = 20, height = 50}) w:setTextWrap(true) w:setText('ab ab ab')",
      "{w:isTextWrap(), w:getDrawText(), w:getTextSize()}", "true ab ab\nab 18 28" },
    { "w:setTextAlign(5)", "w:getTextAlign()", "5" },
    { "", "w:getTextAlign()", "48" },
    { "w:setTextOffset({x = 2, y = -3})", "w:getTextOffset()", "2 -3" },
    { "w:setSize({width = 50, height = 50}) w:setText('ab') w:setFontScale(2) w:setPadding(1) w:resizeToText()",
      "w:getSize()", "14 32" },
    { "", "w:getFont()", "plain" },
    { "w:setFont('other') w:setText('ab')", "{w:getFont(), w:getTextSize()}", "other 6 14" },
};

// Adds what the rows and tests share on top of the Lua fixture: an icon file, two test fonts, the
// Lua helpers show and fresh, and the native readers. The managers it fills are globals that
// outlive a fixture object, so whatever SetUp or a test puts into them has to be removed in
// TearDown, or it would still be there for the next test.
class UIWidgetSetters : public bindingstest::FrameworkLuaTest
{
protected:
    // Each ASSERT here returns from SetUp at once, so a failed font import leaves the helpers
    // undefined. The test body is then skipped by the framework, while TearDown still runs and has
    // to cope with a half-finished set-up.
    void SetUp() override
    {
        // The base goes first because the steps below use its directory and its Lua state.
        FrameworkLuaTest::SetUp();
        // Width and height differ on purpose of the checks: the rows expect "32 16", so a getter
        // or an auto-resize that swapped the two would show. A square icon would hide it.
        write("icon.png", testsupport::solidPng(32, 16, 0xff0000ff));
        // Needed before any widget measures text. The rows rely on two fonts with different
        // widths: 'ab' is 5 wide in 'plain', which a new widget reports as its font, and 6 wide in
        // 'other', so a changed text size proves that setFont measured the text again.
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
        // show calls itself for the array items, so tables inside a table are flattened, and a
        // named field that is absent is skipped: a point gives two numbers, a rect or a colour
        // four. fresh assigns globals rather than locals, since the setter and the getter of a row
        // run as separate chunks and must both see w and p. It also resets c and d, which some
        // rows use for children, so that no row picks up the children of an earlier one.
        ASSERT_TRUE(run(R"(
            local order = {'x', 'y', 'width', 'height', 'r', 'g', 'b', 'a'}
            function show(value)
              if type(value) ~= 'table' then return tostring(value) end
              local parts = {}
              for _, key in ipairs(order) do
                if value[key] ~= nil then table.insert(parts, tostring(value[key])) end
              end
              for _, item in ipairs(value) do table.insert(parts, show(item)) end
              return table.concat(parts, ' ')
            end
            function fresh()
              p = UIWidget.create()
              p:setRect({x = 0, y = 0, width = 100, height = 100})
              w = UIWidget.create()
              p:addChild(w)
              c, d = nil, nil
            end)")) << lastError;
        // Once per test is enough, as both readers take the widget as an argument and so work with
        // whichever w the current row has.
        importNativeReaders();
    }

    // Undoes SetUp from the users down to what they use: queued work first, then the UI, then the
    // fonts and textures, and the base fixture at the end.
    void TearDown() override
    {
        // Runs work the last row or test left in the queue, such as an icon load, while the UI,
        // the fonts and the textures it may need are still there.
        g_dispatcher.poll();
        // The UI ends before the font and texture caches are emptied, because its widgets draw
        // with fonts and images from them.
        g_ui.terminate();
        g_fonts.clearFonts();
        g_textures.clearCache();
        // Last, mirroring SetUp where the base came first: the steps above still work with what
        // the base has set up.
        FrameworkLuaTest::TearDown();
    }

    // The draw orders and the repeated-image flag have no Lua getters: global
    // functions read them natively.
    void importNativeReaders()
    {
        // Joins the five orders into one blank-separated string, so a single row can check them
        // together. The row that sets 2, 1, 3, 9 and 255 reads back "2 1 3 4 4", since 9 and 255
        // are both held to the upper bound of 4.
        g_luaInterface.pushBoundFunction(luabinder::bind_fun([](const UIWidgetPtr& widget) {
            std::string text;
            // The sequence in this list is the one the expected text follows: background, image,
            // icon, text, border. Reordering it would break the row without any setter having
            // changed.
            for (const int order : { widget->getBackgroundDrawOrder(), widget->getImageDrawOrder(), widget->getIconDrawOrder(),
                                     widget->getTextDrawOrder(), widget->getBorderDrawOrder() })
                text += (text.empty() ? "" : " ") + std::to_string(order);
            return text;
        }));
        // Names the function that was pushed just before, so each push has to be followed directly
        // by its own setGlobal.
        g_luaInterface.setGlobal("drawOrders");
        // Tests the property flag itself. The boolean reaches Lua as such and show turns it into
        // "true" or "false", the form the two repeated-image rows expect.
        g_luaInterface.pushBoundFunction(
            luabinder::bind_fun([](const UIWidgetPtr& widget) { return widget->hasProp(UIWidget::PropImageRepeated); }));
        g_luaInterface.setGlobal("imageRepeated");
    }

    // The value of the expression, shown as text.
    std::string read(std::string_view expression)
    {
        // run only reports success, so the value travels through the Lua global named result,
        // which each call overwrites. The inner function is there so that the expression can
        // follow a return. On a Lua error the message is returned as the value: the comparison in
        // the test then fails showing the reason, instead of comparing a result left over from an
        // earlier read.
        if (!run("result = show((function() return " + std::string(expression) + " end)())"))
            return "error: " + lastError;
        return global("result");
    }
};

} // namespace

// Drives the whole table through one loop. A wrong value is an EXPECT failure and the loop goes on
// to the next row, but a Lua error in fresh or in a setter is an ASSERT failure and ends the test,
// leaving the later rows unchecked.
TEST_F(UIWidgetSetters, EachSetterIsReadBackByItsGetter)
{
    for (const SetterCase& row : kSetterCases) {
        // All rows fail on the same source lines, so the setter text is attached to each failure
        // to tell which row it was.
        SCOPED_TRACE(row.set);
        // Empties the queue before the new widgets exist. Otherwise work queued by the previous
        // row would run in this row's pass and mix with what is being measured.
        g_dispatcher.poll();
        // Replaces w and p, so sizes, margins, styles and layouts set by one row do not reach the
        // next.
        ASSERT_TRUE(run("fresh()")) << lastError;
        ASSERT_TRUE(run(row.set)) << lastError;
        // The icon rows show both readings. Without a clip of its own the icon's clip reads "0 0"
        // first and "32 16" once the file is loaded by the pass. With a clip set beforehand it
        // reads "2 2 4 4" both times, which shows that loading does not overwrite it.
        if (row.beforePass) {
            EXPECT_EQ(read(row.get), row.beforePass) << row.get << " before the dispatcher's pass";
            // The one pass between the two readings. It has to come after the first read, or the
            // queued work would already be done and the difference between before and after would
            // be lost.
            g_dispatcher.poll();
        }
        // Reached by both kinds of row: directly after the setter when there is no beforePass, and
        // after the pass when there is one.
        EXPECT_EQ(read(row.get), row.expected) << row.get;
    }
}

// Follows one widget through a sequence of style calls in which each assertion builds on the state
// left by the calls before it, so the order of the script lines matters. A second widget then
// takes a style straight from a node, without any name.
TEST_F(UIWidgetSetters, StylesAppliedByNameByNodeAndMerged)
{
    // The indentation carries the structure: color and opacity sit two blanks deeper and so belong
    // to Panel, which derives from UIWidget. Each top-level node of the document is imported as
    // one style, here just Panel.
    std::istringstream in("Panel < UIWidget\n  color: #ff0000\n  opacity: 0.5\n");
    for (const ZAMLNodePtr& style : ZAMLDocument::parse(in, "styles.zaui")->children())
        g_ui.importStyleFromZAML(style);
    // Created after the import and before the script, so it records what the script causes and not
    // what importing the style might log.
    luatest::LogCapture log;
    // The first-style flag survives an empty node and drops with setStyle('Panel'). The merge adds
    // background-color to the widget's style while the name stays 'Panel', so a merge extends a
    // style and does not replace it. The unknown name raises no Lua error, leaves the current name
    // in place and is only visible in the log, which is checked after the script.
    expectRuns(R"(
        fresh()
        assert(w:isFirstOnStyle() and w:getStyle() == nil)
        w:applyStyle({})
        assert(w:isFirstOnStyle(), 'an empty node is no first application')
        w:setStyle('Panel')
        assert(not w:isFirstOnStyle())
        assert(w:getStyleName() == 'Panel', w:getStyleName())
        assert(show(w:getColor()) == '255 0 0 255' and w:getOpacity() == 0.5)
        assert(w:getStyle()['opacity'] == 0.5)
        w:mergeStyle({['background-color'] = '#0000ff'})
        assert(show(w:getBackgroundColor()) == '0 0 255 255')
        assert(w:getStyleName() == 'Panel' and w:getStyle()['background-color'] == '#0000ff')
        w:setStyle('NoSuchStyle')
        assert(w:getStyleName() == 'Panel')
        local v = UIWidget.create()
        v:setStyleFromNode({color = '#00ff00'})
        assert(show(v:getColor()) == '0 255 0 255' and v:getStyle().color == '#00ff00')
    )");
    // The exact count matters: no message would mean that the unknown name went unnoticed, and
    // more than one that it was reported repeatedly.
    EXPECT_EQ(log.matching("unable to retrieve style 'NoSuchStyle': not a defined style").size(), 1u);
}

// Covers two ways of handling misuse: a nil layout raises a Lua error that stops the chunk, while
// anchor calls on a widget without a parent only write to the log and let the script continue.
TEST_F(UIWidgetSetters, MisuseOfLayoutsAndAnchors)
{
    luatest::LogCapture log;
    // fresh() is in the same chunk to provide the w that setLayout is called on. The failure has
    // to come from the nil argument, which is why the message is checked next as well as the false
    // result.
    EXPECT_FALSE(run("fresh() w:setLayout(nil)"));
    EXPECT_NE(lastError.find("attempt to set a nil layout to a widget"), std::string::npos) << lastError;
    // Replaces the global w by a widget that is never added to a parent, so there is no layout
    // that could take its anchors. The id is set before the anchor calls because the log messages
    // checked below identify the widget by it.
    expectRuns(R"(
        w = UIWidget.create()
        w:setId('lonely')
        w:setRect({x = 1, y = 2, width = 3, height = 4})
        w:centerIn('parent')
        w:addAnchor(1, 'parent', 1)
        w:fill('parent')
        w:removeAnchor(1)
        w:breakAnchors()
    )");
    // Lets any work queued by the calls run before the rect is read, so an unwanted move that came
    // late would be noticed too.
    g_dispatcher.poll();
    // The rect is still the one the script set, so none of the five anchor calls moved or resized
    // the widget, not even fill.
    EXPECT_EQ(read("w:getRect()"), "1 2 3 4");
    // Five calls lead to four messages, so the count is not simply one per call. Matching on the
    // id 'lonely' leaves out anything logged for other widgets.
    EXPECT_EQ(log.matching("cannot add anchors to widget 'lonely': the parent doesn't use anchors layout").size(), 4u);
}

// Shader programs need a GL context (a surfaceless one here).
TEST_F(UIWidgetSetters, TheShaderIsLookedUpOnTheDispatcherAndAnEmptyNameRemovesItAtOnce)
{
    // Declared first, so it exists before the script creates a shader and is destroyed only when
    // the test ends, after g_shaders.clear().
    testsupport::GLContext context(8, 8);
    ASSERT_TRUE(context.isValid()) << context.error();
    // before is taken in the same chunk as setShader, so no pass requested by the test lies in
    // between. It is kept in a global because a later read of w:hasShader() could not tell what
    // the state was at that moment.
    expectRuns(R"(
        fresh()
        g_shaders.createShader('plain')
        w:setShader('plain')
        before = w:hasShader()
        v = UIWidget.create()
        v:setShader('no such shader')
    )");
    EXPECT_EQ(read("before"), "false");
    // The pass in which both lookups are made: the one for 'plain', which exists, and the one for
    // a name that was never created.
    g_dispatcher.poll();
    // The unknown name leaves v without a shader and does not disturb the lookup for w in the same
    // pass.
    EXPECT_EQ(read("{w:hasShader(), v:hasShader()}"), "true false");
    expectRuns("w:setShader('')");
    // Read without a poll in between, unlike the lookup above, so the removal must not depend on
    // the dispatcher.
    EXPECT_EQ(read("w:hasShader()"), "false");
    // Drops the shader programs while the GL context they were created in still exists. Left for
    // later, they would outlive the context.
    g_shaders.clear();
}

// Records the callbacks in one Lua table, in the order they are raised. One comparison at the end
// therefore checks which calls raise one, with which arguments, and which stay silent.
TEST_F(UIWidgetSetters, TextAndFontChangesRaiseTheirCallbacks)
{
    // Each text change is noted as new<old and each font change as 'font ' and the name. The
    // handlers are set before the first clearText, so a callback raised for clearing a text that
    // is already blank would show up as an extra entry.
    expectRuns(R"(
        fresh()
        log = {}
        w.onTextChange = function(self, new, old) table.insert(log, new .. '<' .. old) end
        w.onFontChange = function(self, name) table.insert(log, 'font ' .. name) end
        w:clearText()
        w:setText('one')
        w:setText('one')
        w:setText('two', true)
        w:setColoredText('{x,red}y')
        w:setColoredText('{z,red}', true)
        w:setText('z')
        w:setFont('other')
        w:clearText()
        w:clearText()
        result = table.concat(log, '|')
    )");
    // Traced: clearing a new widget adds nothing, 'one' gives "one<" and its repetition nothing.
    // 'two' with true is silent but does take effect, as the next entry "xy<two" names it as the
    // old text. The coloured 'z' is silent too, yet the plain 'z' after it is reported as "z<z"
    // although the text is equal. Then come the font change and "<z" for the first clear, while
    // the second clear adds nothing.
    EXPECT_EQ(global("result"), "one<|xy<two|z<z|font other|<z");
}
