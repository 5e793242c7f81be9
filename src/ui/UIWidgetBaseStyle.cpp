/*
 * Turns a parsed style node into widget state and paints part of that state. The style pass first
 * stores Lua fields, then walks the child nodes in order and hands each recognised value to a
 * setter, with layout and anchor entries going through parsers of their own. Setters store their
 * value and then ask for a repaint, a layout pass of the widget or one of its parent, depending on
 * what the value affects. The draw methods later read the same members and queue rectangles in the
 * draw pool. Icon textures take a longer route, since they are fetched in a dispatcher event after
 * the style pass has asked for them.
 */
#include "ui/UIWidget.h"

#include <string_view>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "graphics/Texture.h"
#include "graphics/TextureManager.h"
#include "lua/LuaInterface.h"
#include "runtime/EventDispatcher.h"
#include "stdext/cast.h"
#include "stdext/string.h"
#include "ui/Translator.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIGridLayout.h"
#include "ui/UIHorizontalLayout.h"
#include "ui/UIRepaint.h"
#include "ui/UIStyleKey.h"
#include "ui/UIStyleWalk.h"
#include "ui/UIVerticalLayout.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLNode.h"

namespace {

// The one-to-four integer shorthand of "margin" and "padding", in the order
// top, right, bottom, left; empty for any other count.
std::vector<int> parseSides(const ZAMLNodePtr& node)
{
    // Empty pieces are dropped before counting, so extra spaces do not change which shorthand
    // applies. "4 8" becomes 4, 8, 4, 8, and "1 2 3" becomes 1, 2, 3, 2 because the left side
    // copies the right.
    std::vector<int> parts;
    for (const std::string& part : stdext::split(node->value<std::string>(), " "))
        if (!part.empty())
            parts.push_back(stdext::cast<int>(part));
    switch (parts.size()) {
        case 4: return parts;
        case 3: return { parts[0], parts[1], parts[2], parts[1] };
        case 2: return { parts[0], parts[1], parts[0], parts[1] };
        case 1: return { parts[0], parts[0], parts[0], parts[0] };
        default: return {};
    }
}

} // namespace

// Entries take effect in child order, so a later one overrides an earlier one that writes the same
// member: an all-sides margin placed after a single-side margin replaces it. An exception from an
// entry ends the pass, leaving the entries before it applied and those after it unread.
void UIWidget::parseBaseStyle(const ZAMLNodePtr& styleNode)
{
    // Lua values first: "@" functions only before the first application,
    // "&" expressions on every one.
    if (!UIStyleWalk::lacks(*this, *styleNode, UIStyleWalk::LuaValueKey)) {
        for (const ZAMLNodePtr& node : styleNode->children()) {
            // This test has to come before front(), which is undefined on an empty string.
            if (node->tag().empty())
                continue;
            const char prefix = node->tag().front();
            if (prefix != '@' && prefix != '&')
                continue;
            // Skipping functions on later applications leaves the field as it is, so a function
            // that a script has put there since is not overwritten by a restyle.
            if (prefix == '@' && !hasProp(PropFirstOnStyle))
                continue;
            // The chunk name carries the node's source and tag, so a Lua error can be traced to
            // its style entry. With source "main" and tag "@onClick" it reads "@main: [@onClick]";
            // the leading "@" is Lua's mark for a source that is a file name.
            const std::string chunkName = "@" + node->source() + ": [" + node->tag() + "]";
            if (prefix == '@')
                g_luaInterface.compileFunction(node->value<std::string>(), chunkName);
            else
                g_luaInterface.evalExpression(node->value<std::string>(), chunkName);
            // Both branches above are expected to leave their result on the Lua stack, and this
            // call takes it from there, so nothing that touches the stack may come between.
            // Dropping the prefix stores "@onClick" under the field name "onClick".
            storeLuaFieldFromStack(node->tag().substr(1));
        }
    }

    for (const ZAMLNodePtr& node : styleNode->children()) {
        // Case labels must be distinct constants, so every key handled here needs its own baseKey
        // number. A node whose number matches none of them falls to the default and is passed over
        // without an error; the Lua entries have already had their own loop.
        switch (styleKey(*node)) {
        case baseKey(UIStyleKey::Anchor):
            parseAnchorStyle(node);
            break;
        case baseKey(UIStyleKey::BackgroundDrawOrder):
            // The cast keeps only the low eight bits, so the usable range is 0 to 255: 256 would
            // arrive as 0 and -1 as 255. The other draw orders below follow the same rule.
            setBackgroundDrawOrder(static_cast<uint8_t>(node->value<int>()));
            break;
        case baseKey(UIStyleKey::BorderDrawOrder):
            setBorderDrawOrder(static_cast<uint8_t>(node->value<int>()));
            break;
        case baseKey(UIStyleKey::IconDrawOrder):
            setIconDrawOrder(static_cast<uint8_t>(node->value<int>()));
            break;
        case baseKey(UIStyleKey::ImageDrawOrder):
            setImageDrawOrder(static_cast<uint8_t>(node->value<int>()));
            break;
        case baseKey(UIStyleKey::TextDrawOrder):
            setTextDrawOrder(static_cast<uint8_t>(node->value<int>()));
            break;
        case baseKey(UIStyleKey::Color):
            setColor(node->value<Color>());
            break;
        case baseKey(UIStyleKey::Shader):
            setShader(node->value<std::string>());
            break;
        case baseKey(UIStyleKey::X):
            // The other coordinate is read from the current rectangle, so separate x and y entries
            // build on each other and neither resets what the other has set.
            move(node->value<int>(), m_rect.top());
            break;
        case baseKey(UIStyleKey::Y):
            move(m_rect.left(), node->value<int>());
            break;
        case baseKey(UIStyleKey::Pos): {
            const Point pos = node->value<Point>();
            move(pos.x, pos.y);
            break;
        }
        case baseKey(UIStyleKey::Width):
            // The top-left corner and the other dimension come from the current rectangle, so only
            // one dimension is requested anew.
            setRect(Rect(m_rect.topLeft(), node->value<int>(), m_rect.height()));
            break;
        case baseKey(UIStyleKey::Height):
            setRect(Rect(m_rect.topLeft(), m_rect.width(), node->value<int>()));
            break;
        case baseKey(UIStyleKey::SizeLimit): {
            // The tag is read here only: the other keys need no more than
            // their kept number, and the tag is often out of the cache.
            const std::string_view tag = node->tag();
            // Four tags share this key. The start of the tag picks the limit and its end picks the
            // dimension, so "min-width" writes the width of m_minSize, while a tag that does not
            // start with "min" goes to m_maxSize.
            Size& limit = tag.starts_with("min") ? m_minSize : m_maxSize;
            if (tag.ends_with("width"))
                limit.setWidth(node->value<int>());
            else
                limit.setHeight(node->value<int>());
            // Only the limit has changed so far. Sending the current rectangle through setRect
            // again brings the change to the present geometry instead of leaving it until the next
            // move or resize.
            setRect(m_rect);
            break;
        }
        case baseKey(UIStyleKey::Rect):
            setRect(node->value<Rect>());
            break;
        case baseKey(UIStyleKey::Size):
            setRect(Rect(m_rect.topLeft(), node->value<Size>()));
            break;
        case baseKey(UIStyleKey::FixedSize):
            setFixedSize(node->value<bool>());
            break;
        case baseKey(UIStyleKey::MinSize): {
            m_minSize = node->value<Size>();
            setRect(m_rect);
            break;
        }
        case baseKey(UIStyleKey::MaxSize): {
            m_maxSize = node->value<Size>();
            setRect(m_rect);
            break;
        }
        case baseKey(UIStyleKey::Icon):
            // The path is resolved here, while the node's source is at hand; the deferred load in
            // setIcon has only the resulting string to work with.
            setIcon(stdext::resolve_path(node->value<std::string>(), node->source()));
            break;
        case baseKey(UIStyleKey::IconColor):
            setIconColor(node->value<Color>());
            break;
        case baseKey(UIStyleKey::IconOffsetX):
            setIconOffsetX(node->value<int>());
            break;
        case baseKey(UIStyleKey::IconOffsetY):
            setIconOffsetY(node->value<int>());
            break;
        case baseKey(UIStyleKey::IconOffset):
            setIconOffset(node->value<Point>());
            break;
        case baseKey(UIStyleKey::IconWidth):
            setIconWidth(node->value<int>());
            break;
        case baseKey(UIStyleKey::IconHeight):
            setIconHeight(node->value<int>());
            break;
        case baseKey(UIStyleKey::IconSize):
            setIconSize(node->value<Size>());
            break;
        case baseKey(UIStyleKey::IconRect):
            setIconRect(node->value<Rect>());
            break;
        case baseKey(UIStyleKey::IconClip):
            setIconClip(node->value<Rect>());
            break;
        case baseKey(UIStyleKey::IconAlign):
            setIconAlign(Fw::translateAlignment(node->value<std::string>()));
            break;
        case baseKey(UIStyleKey::Background):
            setBackgroundColor(node->value<Color>());
            break;
        case baseKey(UIStyleKey::BackgroundOffsetX):
            setBackgroundOffsetX(node->value<int>());
            break;
        case baseKey(UIStyleKey::BackgroundOffsetY):
            setBackgroundOffsetY(node->value<int>());
            break;
        case baseKey(UIStyleKey::BackgroundOffset):
            setBackgroundOffset(node->value<Point>());
            break;
        case baseKey(UIStyleKey::BackgroundWidth):
            setBackgroundWidth(node->value<int>());
            break;
        case baseKey(UIStyleKey::BackgroundHeight):
            setBackgroundHeight(node->value<int>());
            break;
        case baseKey(UIStyleKey::BackgroundSize):
            setBackgroundSize(node->value<Size>());
            break;
        case baseKey(UIStyleKey::BackgroundRect):
            setBackgroundRect(node->value<Rect>());
            break;
        case baseKey(UIStyleKey::Opacity):
            setOpacity(node->value<float>());
            break;
        case baseKey(UIStyleKey::Rotation):
            rotate(node->value<float>());
            break;
        case baseKey(UIStyleKey::Enabled):
            setEnabled(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Visible):
            setVisible(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Checked):
            setChecked(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Draggable):
            setDraggable(node->value<bool>());
            break;
        case baseKey(UIStyleKey::On):
            setOn(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Focusable):
            setFocusable(node->value<bool>());
            break;
        case baseKey(UIStyleKey::AutoFocus):
            setAutoFocusPolicy(Fw::translateAutoFocusPolicy(node->value<std::string>()));
            break;
        case baseKey(UIStyleKey::Phantom):
            setPhantom(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Clipping):
            setClipping(node->value<bool>());
            break;
        case baseKey(UIStyleKey::Border): {
            const std::vector<std::string> parts = stdext::split(node->value<std::string>(), " ");
            // The count must be checked before parts[0] and parts[1] are read. Unlike parseSides,
            // this entry does not filter out empty pieces before counting. "1 red" gives a width
            // of 1 and the colour red for all four sides.
            if (parts.size() != 2)
                throw ZAMLException(node, "border param must have its width followed by its color");
            setBorderWidth(static_cast<int>(stdext::cast<long>(parts[0])));
            setBorderColor(stdext::cast<Color>(parts[1]));
            break;
        }
        case baseKey(UIStyleKey::BorderWidth):
            setBorderWidth(node->value<int>());
            break;
        case baseKey(UIStyleKey::BorderWidthTop):
            setBorderWidthTop(node->value<int>());
            break;
        case baseKey(UIStyleKey::BorderWidthRight):
            setBorderWidthRight(node->value<int>());
            break;
        case baseKey(UIStyleKey::BorderWidthBottom):
            setBorderWidthBottom(node->value<int>());
            break;
        case baseKey(UIStyleKey::BorderWidthLeft):
            setBorderWidthLeft(node->value<int>());
            break;
        case baseKey(UIStyleKey::BorderColor):
            setBorderColor(node->value<Color>());
            break;
        case baseKey(UIStyleKey::BorderColorTop):
            setBorderColorTop(node->value<Color>());
            break;
        case baseKey(UIStyleKey::BorderColorRight):
            setBorderColorRight(node->value<Color>());
            break;
        case baseKey(UIStyleKey::BorderColorBottom):
            setBorderColorBottom(node->value<Color>());
            break;
        case baseKey(UIStyleKey::BorderColorLeft):
            setBorderColorLeft(node->value<Color>());
            break;
        case baseKey(UIStyleKey::MarginTop):
            setMarginTop(node->value<int>());
            break;
        case baseKey(UIStyleKey::MarginRight):
            setMarginRight(node->value<int>());
            break;
        case baseKey(UIStyleKey::MarginBottom):
            setMarginBottom(node->value<int>());
            break;
        case baseKey(UIStyleKey::MarginLeft):
            setMarginLeft(node->value<int>());
            break;
        case baseKey(UIStyleKey::Margin): {
            const std::vector<int> sides = parseSides(node);
            // An empty result means the value did not hold one to four numbers; the margins then
            // keep their earlier values and no error is raised.
            if (!sides.empty()) {
                setMarginTop(sides[0]);
                setMarginRight(sides[1]);
                setMarginBottom(sides[2]);
                setMarginLeft(sides[3]);
            }
            break;
        }
        case baseKey(UIStyleKey::PaddingTop):
            setPaddingTop(node->value<int>());
            break;
        case baseKey(UIStyleKey::PaddingRight):
            setPaddingRight(node->value<int>());
            break;
        case baseKey(UIStyleKey::PaddingBottom):
            setPaddingBottom(node->value<int>());
            break;
        case baseKey(UIStyleKey::PaddingLeft):
            setPaddingLeft(node->value<int>());
            break;
        case baseKey(UIStyleKey::Padding): {
            const std::vector<int> sides = parseSides(node);
            // As with margins, an unsupported count leaves the padding as it was.
            if (!sides.empty()) {
                setPaddingTop(sides[0]);
                setPaddingRight(sides[1]);
                setPaddingBottom(sides[2]);
                setPaddingLeft(sides[3]);
            }
            break;
        }
        case baseKey(UIStyleKey::Layout):
            parseLayoutStyle(node);
            break;
        default:
            break;
        }
    }
}

// The node's own value names the layout type, and a "type" child is consulted only when that value
// is empty. If neither gives a name, the present layout stays and only its properties are
// restyled, so a later style can adjust a layout without repeating its type.
void UIWidget::parseLayoutStyle(const ZAMLNodePtr& node)
{
    std::string type = node->value<std::string>();
    if (type.empty())
        if (const ZAMLNodePtr typeNode = node->get("type"))
            type = typeNode->value<std::string>();
    if (!type.empty()) {
        // A named type builds a new layout object even when the widget already has one of that
        // type. An unknown name throws before setLayout, so the old layout remains in place.
        UILayoutPtr layout;
        if (type == "horizontalBox")
            layout = std::make_shared<UIHorizontalLayout>(self());
        else if (type == "verticalBox")
            layout = std::make_shared<UIVerticalLayout>(self());
        else if (type == "grid")
            layout = std::make_shared<UIGridLayout>(self());
        else if (type == "anchor")
            layout = std::make_shared<UIAnchorLayout>(self());
        else
            throw ZAMLException(node, "cannot determine layout type");
        setLayout(layout);
    }
    // This has to follow setLayout so that the child properties reach the new layout and not the
    // one it replaces. Without a layout the children are ignored.
    if (node->hasChildren() && m_layout)
        m_layout->applyStyle(node);
}

// Handles three forms: a whole-widget anchor with a target, the removal of one edge's anchor with
// "none", and an edge tied to another widget's edge. The parent must already use an anchor layout
// when this runs, so its layout has to be set before its children are styled.
void UIWidget::parseAnchorStyle(const ZAMLNodePtr& node)
{
    if (!m_parent) {
        // A missing parent is an error only during the first style application. Later applications
        // can reach a widget that has been detached, and its anchor entries are then skipped.
        if (hasProp(PropFirstOnStyle))
            throw ZAMLException(node, "cannot create anchor, there is no parent widget!");
        return;
    }
    const UILayoutPtr& parentLayout = m_parent->getLayout();
    if (!parentLayout || !parentLayout->isUIAnchorLayout())
        throw ZAMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");

    // Cuts the eight characters of "anchors." off the tag, so "anchors.top" leaves "top". This
    // relies on the style key being given only to tags with that prefix, as the prefix itself is
    // not compared here.
    const std::string edgeText = node->tag().substr(std::string_view("anchors.").size());
    const std::string value = node->value<std::string>();
    // For "fill" and "centerIn" the entire value is the target, with no edge after it, so both
    // must be handled before the value is split at the dot.
    if (edgeText == "fill") {
        fill(value);
        return;
    }
    if (edgeText == "centerIn") {
        centerIn(value);
        return;
    }
    const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(edgeText);
    // Must come before the split, because "none" has no dot and would otherwise be rejected as an
    // invalid description.
    if (value == "none") {
        removeAnchor(anchoredEdge);
        return;
    }
    const std::vector<std::string> parts = stdext::split(value, ".");
    // Exactly one dot is expected: "parent.left" gives the target "parent" and the edge "left". A
    // target name that itself contains a dot therefore cannot be used in this form.
    if (parts.size() != 2)
        throw ZAMLException(node, "invalid anchor description");
    const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(parts[1]);
    // AnchorNone is the translation's answer for an edge it does not know. Both edges are checked
    // before addAnchor, so a misspelt edge leaves the existing anchors untouched.
    if (anchoredEdge == Fw::AnchorNone)
        throw ZAMLException(node, "invalid anchor edge");
    if (hookedEdge == Fw::AnchorNone)
        throw ZAMLException(node, "invalid anchor target edge");
    addAnchor(anchoredEdge, parts[0], hookedEdge);
}

// ---------------------------------------------------------------- setters

void UIWidget::setOpacity(float opacity)
{
    // Clamps to 0 through 1: 1.5 is stored as 1 and -0.2 as 0. Testing for greater than zero first
    // also turns NaN into 0, since every ordered comparison with NaN is false.
    m_opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
    repaintUserInterface();
}

void UIWidget::rotate(float degrees)
{
    // The angle is stored as given, without wrapping, so 370 stays 370. Only a repaint is asked
    // for; the widget's rectangle and layout do not change.
    m_rotation = degrees;
    repaintUserInterface();
}

void UIWidget::setBackgroundOffsetX(int x)
{
    // The background rectangle is relative to the widget, not the screen: drawBackground adds its
    // top-left corner to the widget's position and uses its size only when the rectangle is valid.
    m_backgroundRect.setLeft(x);
    repaintUserInterface();
}

void UIWidget::setBackgroundOffsetY(int y)
{
    m_backgroundRect.setTop(y);
    repaintUserInterface();
}

void UIWidget::setBackgroundOffset(const Point& offset)
{
    m_backgroundRect.moveTo(offset);
    repaintUserInterface();
}

void UIWidget::setBackgroundWidth(int width)
{
    m_backgroundRect.setWidth(width);
    repaintUserInterface();
}

void UIWidget::setBackgroundHeight(int height)
{
    m_backgroundRect.setHeight(height);
    repaintUserInterface();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.setSize(size);
    repaintUserInterface();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = rect;
    repaintUserInterface();
}

const UIWidget::Border& UIWidget::border() const
{
    // Widgets without a border of their own share this one read-only default, so reading allocates
    // nothing. Do not keep the returned reference across a border setter: the first write creates
    // a separate object, and the old reference would go on showing the default.
    static const Border none;
    return m_border ? *m_border : none;
}

UIWidget::Border& UIWidget::editBorder()
{
    // The border is created on the first write, whatever the value, and is owned by this widget
    // alone. Setters must go through here, because m_border stays null until then and drawBorder
    // takes null to mean there is nothing to paint.
    if (!m_border)
        m_border = std::make_unique<Border>();
    return *m_border;
}

void UIWidget::setBorderWidth(int width)
{
    // Writes all four sides, so widths set earlier for single sides are lost; a single-side width
    // has to be set after this one to stand out.
    for (int& side : editBorder().widths)
        side = width;
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    for (Color& side : editBorder().colors)
        side = color;
    updateLayout();
}

// The sides are kept top, right, bottom, left.
void UIWidget::setBorderWidthTop(int width) { editBorder().widths[0] = width, repaintUserInterface(); }
// The comma operator finishes the assignment before the repaint request is made. The same holds
// for the other one-line setters here.
void UIWidget::setBorderWidthRight(int width) { editBorder().widths[1] = width, repaintUserInterface(); }
void UIWidget::setBorderWidthBottom(int width) { editBorder().widths[2] = width, repaintUserInterface(); }
void UIWidget::setBorderWidthLeft(int width) { editBorder().widths[3] = width, repaintUserInterface(); }
void UIWidget::setBorderColorTop(const Color& color) { editBorder().colors[0] = color, repaintUserInterface(); }
void UIWidget::setBorderColorRight(const Color& color) { editBorder().colors[1] = color, repaintUserInterface(); }
void UIWidget::setBorderColorBottom(const Color& color) { editBorder().colors[2] = color, repaintUserInterface(); }
void UIWidget::setBorderColorLeft(const Color& color) { editBorder().colors[3] = color, repaintUserInterface(); }

// Margins are space outside the widget, which the parent's layout has to allow for, so the
// parent's layout is updated and not the widget's own.
void UIWidget::setMarginTop(int margin) { m_margin.top = margin, updateParentLayout(); }
void UIWidget::setMarginRight(int margin) { m_margin.right = margin, updateParentLayout(); }
void UIWidget::setMarginBottom(int margin) { m_margin.bottom = margin, updateParentLayout(); }
void UIWidget::setMarginLeft(int margin) { m_margin.left = margin, updateParentLayout(); }
// Padding is space inside the widget and affects where its own children go, so here the widget's
// own layout is updated.
void UIWidget::setPaddingTop(int padding) { m_padding.top = padding, updateLayout(); }
void UIWidget::setPaddingRight(int padding) { m_padding.right = padding, updateLayout(); }
void UIWidget::setPaddingBottom(int padding) { m_padding.bottom = padding, updateLayout(); }
void UIWidget::setPaddingLeft(int padding) { m_padding.left = padding, updateLayout(); }

void UIWidget::drawBackground(const Rect& screenCoords)
{
    // A fully transparent colour would leave no visible trace, so nothing is queued for it.
    if (m_backgroundColor.aF() <= 0.0f)
        return;
    Rect drawRect = screenCoords;
    // The offset applies even when no valid size is set. For a widget at 100, 50 measuring 200 by
    // 80 and an offset of 5, 3, the fill starts at 105, 53 and keeps 200 by 80 unless the
    // background rectangle is valid and supplies its own size.
    drawRect.translate(m_backgroundRect.topLeft());
    if (m_backgroundRect.isValid())
        drawRect.setSize(m_backgroundRect.size());
    g_drawPool.addFilledRect(drawRect, m_backgroundColor, m_backgroundPlacement.toDrawPlacement());
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    if (!m_border)
        return;
    const Border& sides = *m_border;
    // Right and bottom are inclusive coordinates, which is why the side rectangles below add or
    // subtract one. With a left edge at 10 and a width of 2 the left side covers columns 10 and
    // 11; with a right edge at 109 the right side covers 108 and 109.
    const int x1 = screenCoords.left();
    const int y1 = screenCoords.top();
    const int x2 = screenCoords.right();
    const int y2 = screenCoords.bottom();
    const DrawPlacement placement = m_borderPlacement.toDrawPlacement();
    auto side = [&](int index, int left, int top, int right, int bottom) {
        // A side without width must be left out here, as its inclusive end would otherwise fall
        // before its start.
        if (sides.widths[index] <= 0)
            return;
        Rect rect;
        rect.setCoords(left, top, right, bottom);
        g_drawPool.addFilledRect(rect, sides.colors[index], placement);
    };
    // The indices follow the stored order of top, right, bottom, left. Each side runs the full
    // length of its edge, inside the widget's rectangle, so neighbouring sides overlap at the
    // corners and the order of these calls matters when their colours differ.
    side(0, x1, y1, x2, y1 + sides.widths[0] - 1);
    side(1, x2 - sides.widths[1] + 1, y1, x2, y2);
    side(2, x1, y2 - sides.widths[2] + 1, x2, y2);
    side(3, x1, y1, x1 + sides.widths[3] - 1, y2);
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_icon)
        return;
    Rect dest;
    // A valid icon rectangle is relative to the widget and decides both position and size, so the
    // alignment is not consulted. Otherwise the icon is drawn at the size of its clip, without
    // scaling.
    if (m_iconRect.isValid()) {
        dest = m_iconRect.translated(screenCoords.topLeft());
    } else {
        dest = Rect(Point(0, 0), m_iconClipRect.size());
        // Without an alignment the icon is centred by comparing midpoints in integer arithmetic.
        // For a widget spanning 100 to 199 and a clip spanning 0 to 15, the left edge is 299 / 2 -
        // 15 / 2 = 149 - 7 = 142, leaving 42 pixels on either side.
        if (m_iconAlign != Fw::AlignNone)
            dest.alignIn(screenCoords, m_iconAlign);
        else
            dest.moveTo((screenCoords.left() + screenCoords.right()) / 2 - (m_iconClipRect.right() - m_iconClipRect.left()) / 2,
                        (screenCoords.top() + screenCoords.bottom()) / 2 - (m_iconClipRect.bottom() - m_iconClipRect.top()) / 2);
    }
    // Applied last, so the offset shifts the icon whichever way its position was found.
    dest.translate(m_iconOffset);
    g_drawPool.addTexturedRect(dest, m_icon, m_iconClipRect, m_iconColor, m_iconPlacement.toDrawPlacement());
}

void UIWidget::setIcon(const std::string& path)
{
    // The event captures its own copy of the path, since the caller's string may be gone when it
    // runs, and a pointer from self() to reach the widget. Until the event has run, m_icon still
    // holds the previous texture.
    g_dispatcher.addEvent([self = self(), path] {
        // The widget can be destroyed between the request and the event, in which case the result
        // is dropped.
        if (self->isDestroyed())
            return;
        // An empty path clears the icon, and the repaint below then removes it from view.
        self->m_icon = path.empty() ? nullptr : g_textures.getTexture(path, true);
        // The clip falls back to the whole texture only when no valid one is set. A clip given by
        // the style is therefore kept, even if its entry comes after the icon's, as long as it is
        // stored before this event runs.
        if (self->m_icon && !self->m_iconClipRect.isValid())
            self->m_iconClipRect = Rect(0, 0, self->m_icon->getWidth(), self->m_icon->getHeight());
        repaintUserInterface();
    });
}

void UIWidget::setIconColor(const Color& color) { m_iconColor = color, repaintUserInterface(); }
void UIWidget::setIconOffsetX(int x) { m_iconOffset.x = x, repaintUserInterface(); }
void UIWidget::setIconOffsetY(int y) { m_iconOffset.y = y, repaintUserInterface(); }
void UIWidget::setIconOffset(const Point& offset) { m_iconOffset = offset, repaintUserInterface(); }
// The width, height, size and rectangle setters share m_iconRect, which drawIcon uses only while
// it is valid; until then the clip's size is used.
void UIWidget::setIconWidth(int width) { m_iconRect.setWidth(width), repaintUserInterface(); }
void UIWidget::setIconHeight(int height) { m_iconRect.setHeight(height), repaintUserInterface(); }
void UIWidget::setIconSize(const Size& size) { m_iconRect.setSize(size), repaintUserInterface(); }
void UIWidget::setIconRect(const Rect& rect) { m_iconRect = rect, repaintUserInterface(); }
void UIWidget::setIconClip(const Rect& rect) { m_iconClipRect = rect, repaintUserInterface(); }
// Fw::AlignNone selects the centring branch of drawIcon, and any alignment has an effect only
// while m_iconRect is not valid.
void UIWidget::setIconAlign(int align) { m_iconAlign = align, repaintUserInterface(); }
