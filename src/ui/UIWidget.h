#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/Timer.h"
#include "graphics/DrawPool.h"
#include "lua/CheckedBuild.h"
#include "lua/LuaObject.h"
#include "platform/InputEvent.h"
#include "stdext/Color.h"
#include "stdext/Rect.h"
#include "ui/declarations.h"
#include "zaml/declarations.h"

class BitmapFont;
class CoordsBuffer;
class Texture;
using BitmapFontPtr = std::shared_ptr<BitmapFont>;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using TexturePtr = std::shared_ptr<Texture>;

// The node of the user-interface tree and the base of every widget class:
// children, ids, state bits and the state style, focus and locks, input
// propagation, geometry and drawing. Its Lua field table holds the scripts'
// "on" callbacks and, by id, the children given an explicit id.
//
// Threads: created, changed and destroyed on the Lua thread only; draw,
// drawSelf and drawChildren run in the user-interface pool's recording task
// while the Lua thread waits for it, so nothing is locked. Each widget holds
// its parent strongly, as the parent holds it; removal and destroy break the
// cycle.
//
// The behaviour is spread by aspect over UIWidget.cpp (tree and ids),
// UIWidgetStyle.cpp (states and style selection), UIWidgetFocus.cpp (focus,
// locks, grabs and child queries), UIWidgetInput.cpp (input), and
// UIWidgetGeometry.cpp (geometry, layout entry points and drawing); the style
// keys and the drawing of each part are UIWidgetBaseStyle.cpp,
// UIWidgetImage.cpp and UIWidgetText.cpp.
class UIWidget : public LuaObject
{
public:
    // The flag word.
    enum FlagProp : uint32_t
    {
        PropTextWrap = 1u << 0,
        PropTextVerticalAutoResize = 1u << 1,
        PropTextHorizontalAutoResize = 1u << 2,
        PropTextOnlyUpperCase = 1u << 3,
        PropEnabled = 1u << 4,
        PropVisible = 1u << 5,
        PropFocusable = 1u << 6,
        PropFixedSize = 1u << 7,
        PropPhantom = 1u << 8,
        PropDraggable = 1u << 9,
        PropDestroyed = 1u << 10,
        PropClipping = 1u << 11,
        PropCustomId = 1u << 12,
        PropUpdateEventScheduled = 1u << 13,
        PropUpdatingMove = 1u << 14,
        PropLoadingStyle = 1u << 15,
        PropUpdateStyleScheduled = 1u << 16,
        PropFirstOnStyle = 1u << 17,
        PropImageBordered = 1u << 18,
        PropImageFixedRatio = 1u << 19,
        PropImageRepeated = 1u << 20,
        PropImageSmooth = 1u << 21,
        PropImageAutoResize = 1u << 22,
        PropImageIndividualAnimation = 1u << 23,
        PropUpdateChildrenIndexStates = 1u << 24,
        PropDisableUpdateTemporarily = 1u << 25,
        PropOnHtml = 1u << 26,
    };

    // One group-request flag and draw bucket for one part of the drawing.
    struct Placement
    {
        bool groupByState = false;
        uint8_t order = 0;

        DrawPlacement toDrawPlacement() const { return { groupByState, DrawOrder(order) }; }
    };

    UIWidget();
    ~UIWidget() override;

    // --- virtual operations, in slot order
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, uint8_t reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, uint8_t reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos);
    virtual bool onKeyText(std::string_view keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, uint8_t button);
    virtual bool onMouseRelease(const Point& mousePos, uint8_t button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, uint8_t direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void updateText();
    virtual void onTextChange(std::string_view text, std::string_view oldText);
    virtual void onFontChange(std::string_view font);
    virtual void parseCustomStyle(const ZAMLNodePtr& styleNode);

    // --- tree (UIWidget.cpp)
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    void removeChildren();
    void destroyChildren();
    void destroy();
    void setParent(const UIWidgetPtr& parent);
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    void moveChildToIndex(const UIWidgetPtr& child, int index);
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    void lower();
    void raise();
    void hideChildren();
    void showChildren();
    void setId(std::string_view id);

    // Named callables run once when the widget is destroyed.
    void addOnDestroyCallback(const std::string& name, std::function<void()> callback);
    void removeOnDestroyCallback(const std::string& name);

    // --- states and style (UIWidgetStyle.cpp)
    void updateState(Fw::WidgetState state);
    void updateStates();
    void updateChildrenIndexStates();
    void updateStyle();
    void applyStyle(const ZAMLNodePtr& styleNode);
    void setStyle(std::string_view styleName);
    void setStyleFromNode(const ZAMLNodePtr& styleNode);
    void mergeStyle(const ZAMLNodePtr& styleNode);
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void setOn(bool on);
    void setChecked(bool checked);
    void enable();
    void disable();
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    // --- focus, locks, grabs and child queries (UIWidgetFocus.cpp)
    void focusChild(const UIWidgetPtr& child, uint8_t reason);
    void focusNextChild(uint8_t reason, bool rotate = false);
    void focusPreviousChild(uint8_t reason, bool rotate = false);
    void focus();
    void recursiveFocus(uint8_t reason);
    void setFocusable(bool focusable);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void lock();
    void unlock();
    bool isChildLocked(const UIWidgetPtr& child) const;
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    bool hasChild(const UIWidgetPtr& child) const { return containsChild(child.get()); }
    int getChildIndex(const UIWidgetPtr& child) const;
    // The child look-ups answer a reference into the widget's own lists (a
    // null pointer when nothing matches): copy it to keep the child past a
    // change of the children.
    const UIWidgetPtr& getChildById(std::string_view childId) const;
    UIWidgetPtr getChildByIndex(int index) const;
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    const UIWidgetPtr& getChildAfter(const UIWidgetPtr& relativeChild) const;
    const UIWidgetPtr& getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr recursiveGetChildById(std::string_view id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByState(Fw::WidgetState state) const;
    UIWidgetList recursiveGetChildrenByStyleName(std::string_view styleName) const;
    UIWidgetPtr backwardsGetWidgetById(std::string_view id) const;
    UIWidgetPtr getRootParent();
    UIWidgetPtr getHoveredChild() const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;

    // --- input propagation (UIWidgetInput.cpp); true when consumed
    bool propagateOnKeyText(std::string_view keyText);
    bool propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers);
    bool propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList);
    bool propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList);

    // --- geometry, layout entry points and drawing (UIWidgetGeometry.cpp)
    bool setRect(const Rect& rect);
    void move(int x, int y);
    void bindRectToParent();
    void setLayout(const UILayoutPtr& layout);
    void updateLayout();
    void updateParentLayout();
    void disableUpdateTemporarily();
    void setVirtualOffset(const Point& offset);
    void setFixedSize(bool fixed);
    void setShader(std::string_view name);
    void addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(std::string_view hookedWidgetId);
    void fill(std::string_view hookedWidgetId);
    void breakAnchors();
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool isAnchored() const;
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;

    // --- the style keys of each part and their drawing
    void parseBaseStyle(const ZAMLNodePtr& styleNode);
    void parseImageStyle(const ZAMLNodePtr& styleNode);
    void parseTextStyle(const ZAMLNodePtr& styleNode);
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);

    // --- plain accessors
    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }
    UIWidgetPtr getParent() const { return m_parent; }
    const UIWidgetList& getChildren() const { return m_children; }
    UIWidgetPtr getFirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    UIWidgetPtr getLastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    UIWidgetPtr getFocusedChild() const { return m_focusedChild; }
    const UIWidgetList& getLockedChildren() const { return m_lockedChildren; }
    int16_t getPositionNumber() const { return m_childIndex; }
    const UILayoutPtr& getLayout() const { return m_layout; }
    const ZAMLNodePtr& getStyle() const { return m_style; }
    const ZAMLNodePtr& getStateStyle() const { return m_stateStyle; }
    std::string getStyleName() const;

    const Rect& getRect() const { return m_rect; }
    int getX() const { return m_rect.left(); }
    int getY() const { return m_rect.top(); }
    Point getPosition() const { return m_rect.topLeft(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    Size getSize() const { return m_rect.size(); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    // Each limit applies at once: the current rect is set again under it.
    void setMinSize(const Size& size);
    void setMaxSize(const Size& size);
    void setMinWidth(int width);
    void setMaxWidth(int width);
    void setMinHeight(int height);
    void setMaxHeight(int height);
    // Geometry setters keep what they do not name: setX and setY move,
    // the extent setters keep the top-left corner.
    void setX(int x) { move(x, m_rect.top()); }
    void setY(int y) { move(m_rect.left(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void setWidth(int width);
    void setHeight(int height);
    void resize(int width, int height) { setRect(Rect(m_rect.topLeft(), Size(width, height))); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    // Edges included.
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    bool containsPaddingPoint(const Point& point) const { return paddingRectContains(point); }

    // Each sum halved toward zero, also for negative coordinates.
    Point getCenter() const { return { (m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2 }; }
    int getMinWidth() const { return m_minSize.width(); }
    int getMaxWidth() const { return m_maxSize.width(); }
    int getMinHeight() const { return m_minSize.height(); }
    int getMaxHeight() const { return m_maxSize.height(); }
    // Inclusive corners; unlike Rect::intersects, an empty rect is not ruled out.
    bool intersects(const Rect& r) const { return overlaps(m_rect, r); }
    bool intersectsMargin(const Rect& r) const { return overlaps(getMarginRect(), r); }
    bool intersectsPadding(const Rect& r) const { return overlaps(getPaddingRect(), r); }
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }

    uint32_t getFlags() const { return m_flags; }
    bool hasProp(FlagProp prop) const { return (m_flags & prop) != 0; }
    void setProp(FlagProp prop, bool set)
    {
        if (set)
            m_flags |= prop;
        else
            m_flags &= ~uint32_t(prop);
    }
    uint32_t getStates() const { return m_states; }
    bool hasState(Fw::WidgetState state) const { return state != Fw::InvalidState && (m_states & uint32_t(state)) != 0; }

    bool isDestroyed() const { return hasProp(PropDestroyed); }
    bool isExplicitlyEnabled() const { return hasProp(PropEnabled); }
    bool isExplicitlyVisible() const { return hasProp(PropVisible); }
    bool isFocusable() const { return hasProp(PropFocusable); }
    bool isPhantom() const { return hasProp(PropPhantom); }
    bool isDraggable() const { return hasProp(PropDraggable); }
    bool isFixedSize() const { return hasProp(PropFixedSize); }
    bool isClipping() const { return hasProp(PropClipping); }
    bool isTextWrap() const { return hasProp(PropTextWrap); }
    bool isOnHtml() const { return hasProp(PropOnHtml); }
    bool hasCustomId() const { return hasProp(PropCustomId); }
    void setPhantom(bool phantom) { setProp(PropPhantom, phantom); }
    void setDraggable(bool draggable) { setProp(PropDraggable, draggable); }
    void setClipping(bool clipping) { setProp(PropClipping, clipping); }
    void setOnHtml(bool onHtml) { setProp(PropOnHtml, onHtml); }

    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isHovered(bool orChildHovered = false) const { return hasState(Fw::HoverState) || (orChildHovered && isChildHovered()); }
    bool isChildHovered() const { return getHoveredChild() != nullptr; }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }

    uint8_t getLastFocusReason() const { return m_lastFocusReason; }
    void setLastFocusReason(uint8_t reason) { m_lastFocusReason = reason; }
    uint8_t getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    void setAutoFocusPolicy(uint8_t policy) { m_autoFocusPolicy = policy; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    // Keeps the low 16 bits (milliseconds).
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = static_cast<uint16_t>(delay); }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    float getOpacity() const { return m_opacity; }
    // Clamped to 0..1; a NaN reads as 0.
    void setOpacity(float opacity);
    float getRotation() const { return m_rotation; }
    void setRotation(float degrees) { m_rotation = degrees; }
    void rotate(float degrees);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    bool hasShader() const { return m_shader != nullptr; }
    bool isFirstOnStyle() const { return hasProp(PropFirstOnStyle); }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }

    // --- text (UIWidgetText.cpp)
    // Upper-cased first when only upper case is wanted; the same text again
    // changes nothing unless coloured runs are set.
    void setText(std::string_view text, bool dontFireLuaCall = false);
    // Runs written "{text,colour}"; the text outside runs is white.
    void setColoredText(std::string_view coloredText, bool dontFireLuaCall = false);
    void clearText() { setText(""); }
    void setFont(std::string_view fontName);
    void setTextAlign(Fw::AlignmentFlag align);
    void setTextOffset(const Point& offset);
    void setTextWrap(bool wrap);
    void setTextAutoResize(bool autoResize);
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setFontScale(float scale);
    void resizeToText();
    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawText; }
    const Size& getTextSize() const { return m_textSize; }
    Fw::AlignmentFlag getTextAlign() const { return Fw::AlignmentFlag(m_textAlign); }
    const Point& getTextOffset() const { return m_textOffset; }
    // The font's name; empty when the widget has no font.
    std::string getFont() const;
    const BitmapFontPtr& getFontPtr() const { return m_font; }
    float getFontScale() const { return m_fontScale; }

    int getMarginTop() const { return m_margin.top; }
    int getMarginRight() const { return m_margin.right; }
    int getMarginBottom() const { return m_margin.bottom; }
    int getMarginLeft() const { return m_margin.left; }
    int getPaddingTop() const { return m_padding.top; }
    int getPaddingRight() const { return m_padding.right; }
    int getPaddingBottom() const { return m_padding.bottom; }
    int getPaddingLeft() const { return m_padding.left; }
    void setMargin(int top, int right, int bottom, int left) { m_margin = { top, right, bottom, left }; }
    void setPadding(int top, int right, int bottom, int left) { m_padding = { top, right, bottom, left }; }
    // One value for several sides, then the layout that places them is updated.
    void setMargin(int margin) { m_margin = { margin, margin, margin, margin }, updateParentLayout(); }
    void setMarginHorizontal(int margin) { m_margin.left = m_margin.right = margin, updateParentLayout(); }
    void setMarginVertical(int margin) { m_margin.top = m_margin.bottom = margin, updateParentLayout(); }
    void setPadding(int padding) { m_padding = { padding, padding, padding, padding }, updateLayout(); }
    void setPaddingHorizontal(int padding) { m_padding.left = m_padding.right = padding, updateLayout(); }
    void setPaddingVertical(int padding) { m_padding.top = m_padding.bottom = padding, updateLayout(); }

    // --- setters of the base style keys (UIWidgetBaseStyle.cpp)
    // Loads the icon at the end of the dispatcher pass; an empty path removes it.
    void setIcon(const std::string& path);
    const TexturePtr& getIcon() const { return m_icon; }
    void setIconColor(const Color& color);
    void setIconOffsetX(int x);
    void setIconOffsetY(int y);
    void setIconOffset(const Point& offset);
    void setIconWidth(int width);
    void setIconHeight(int height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& rect);
    void setIconAlign(int align);
    const Color& getIconColor() const { return m_iconColor; }
    const Point& getIconOffset() const { return m_iconOffset; }
    const Rect& getIconRect() const { return m_iconRect; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    int getIconWidth() const { return m_iconRect.width(); }
    int getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    const Rect& getIconClip() const { return m_iconClipRect; }
    int getIconAlign() const { return m_iconAlign; }
    void setBackgroundOffsetX(int x);
    void setBackgroundOffsetY(int y);
    void setBackgroundOffset(const Point& offset);
    void setBackgroundWidth(int width);
    void setBackgroundHeight(int height);
    void setBackgroundSize(const Size& size);
    void setBackgroundRect(const Rect& rect);
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    int getBackgroundOffsetX() const { return m_backgroundRect.left(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.top(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    void setBorderWidth(int width);
    void setBorderWidthTop(int width);
    void setBorderWidthRight(int width);
    void setBorderWidthBottom(int width);
    void setBorderWidthLeft(int width);
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    int getBorderTopWidth() const { return border().widths[0]; }
    int getBorderRightWidth() const { return border().widths[1]; }
    int getBorderBottomWidth() const { return border().widths[2]; }
    int getBorderLeftWidth() const { return border().widths[3]; }
    const Color& getBorderTopColor() const { return border().colors[0]; }
    const Color& getBorderRightColor() const { return border().colors[1]; }
    const Color& getBorderBottomColor() const { return border().colors[2]; }
    const Color& getBorderLeftColor() const { return border().colors[3]; }
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    // Draw orders above 4 become 4.
    void setBackgroundDrawOrder(uint8_t order) { m_backgroundPlacement.order = clampDrawOrder(order); }
    void setImageDrawOrder(uint8_t order) { m_imagePlacement.order = clampDrawOrder(order); }
    void setIconDrawOrder(uint8_t order) { m_iconPlacement.order = clampDrawOrder(order); }
    void setTextDrawOrder(uint8_t order) { m_textPlacement.order = clampDrawOrder(order); }
    void setBorderDrawOrder(uint8_t order) { m_borderPlacement.order = clampDrawOrder(order); }
    int getBackgroundDrawOrder() const { return m_backgroundPlacement.order; }
    int getImageDrawOrder() const { return m_imagePlacement.order; }
    int getIconDrawOrder() const { return m_iconPlacement.order; }
    int getTextDrawOrder() const { return m_textPlacement.order; }
    int getBorderDrawOrder() const { return m_borderPlacement.order; }

    // --- image (UIWidgetImage.cpp)
    // Loads the image from a file path, or with base64 set from base64 PNG or
    // APNG data; an empty source removes it. A widget without a valid rect, or
    // with auto-resize, takes the image's size.
    void setImageSource(const std::string& source, bool base64 = false);
    void setImageClip(const Rect& clip);
    void setImageOffsetX(int x);
    void setImageOffsetY(int y);
    void setImageOffset(const Point& offset);
    void setImageWidth(int width);
    void setImageHeight(int height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    // Only remembered: they apply at the next setImageSource.
    void setImageSmooth(bool smooth) { setProp(PropImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setProp(PropImageAutoResize, autoResize); }
    // Each border setter also marks the image bordered, for good (even 0).
    void setImageBorderTop(int border);
    void setImageBorderRight(int border);
    void setImageBorderBottom(int border);
    void setImageBorderLeft(int border);
    void setImageBorder(int border);
    const std::string& getImageSource() const { return m_imageSource; }
    const TexturePtr& getImageTexture() const { return m_imageTexture; }
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    const Rect& getImageClip() const { return m_imageClipRect; }
    const Rect& getImageRect() const { return m_imageRect; }
    int getImageOffsetX() const { return m_imageRect.left(); }
    int getImageOffsetY() const { return m_imageRect.top(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageWidth() const { return m_imageRect.width(); }
    int getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    const Color& getImageColor() const { return m_imageColor; }
    int getImageBorderTop() const { return m_imageBorder[0]; }
    int getImageBorderRight() const { return m_imageBorder[1]; }
    int getImageBorderBottom() const { return m_imageBorder[2]; }
    int getImageBorderLeft() const { return m_imageBorder[3]; }
    bool isImageFixedRatio() const { return hasProp(PropImageFixedRatio); }
    bool isImageSmooth() const { return hasProp(PropImageSmooth); }
    bool isImageAutoResize() const { return hasProp(PropImageAutoResize); }

    // One piece of the image drawing: where on screen, and from which part of
    // the texture.
    struct ImagePiece
    {
        Rect dest;
        Rect src;
        bool operator==(const ImagePiece&) const = default;
    };
    // The pieces of the last drawImage, kept until the screen rect or an
    // image setting changes.
    const std::vector<ImagePiece>& getImagePieces() const { return m_imagePieces; }

protected:
    static uint8_t clampDrawOrder(uint8_t order) { return order > 4 ? 4 : order; }
    void parseLayoutStyle(const ZAMLNodePtr& node);
    void parseAnchorStyle(const ZAMLNodePtr& node);

    // Raises a handled field: true when the handler's top result is true.
    template<typename... Args>
    bool callLuaHandler(std::string_view field, const Args&... args);

    UIWidgetPtr self() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }
    UIWidgetPtr self() const { return std::static_pointer_cast<UIWidget>(std::const_pointer_cast<LuaObject>(shared_from_this())); }

    // Frees the widget's tree without telling the parent (destroy's second half).
    void internalDestroy();
    // The lock stack's enable pass: the locked child (or everybody when null)
    // is explicitly enabled, every other child is not.
    void applyLock(const UIWidgetPtr& lockedChild);
    // Tells the UI manager that the widget came, went or moved under the pointer.
    void notifyAppearance();
    bool isFocusCandidate() const;
    void renumberChildrenFrom(size_t position);
    void updatePositionStates();
    bool computeState(Fw::WidgetState state) const;
    // updateState for "middle", then for "last": a former last child's after
    // a child is added behind it.
    void updateMiddleAndLastStates();
    // updateState's change of a state to newValue; true when it may have
    // called out (it held the widget). Inline where it is used (the state
    // updates): most changes reach no child and restyle nothing.
    inline bool changeState(Fw::WidgetState state, bool newValue);
    // changeState for the states that reach the children or call out after
    // the restyle.
    bool changeCascadingState(Fw::WidgetState state, bool newValue);
    // The size that fits the text, its offset and the paddings, magnified by
    // the font scale when that is above 1.
    Size textFittingSize() const;
    // A picture the widget made itself becomes its image texture, drawn as a
    // loaded image source is and sizing the widget the same way; null drops it.
    void setImageTexture(const TexturePtr& texture);
    // An empty extent, or image auto-resize, takes the image texture's extent.
    void fitRectToImageTexture();
    // The glyph quads of the text, made when first needed: most widgets are
    // built and never draw a text.
    const CoordsBufferPtr& textCoordsBuffer();

    struct Sides
    {
        int top = 0;
        int right = 0;
        int bottom = 0;
        int left = 0;
    };

    // The border, which most widgets never get: made by its first setter.
    struct Border
    {
        Color colors[4] = { Color::black, Color::black, Color::black, Color::black }; // top, right, bottom, left
        int32_t widths[4] = { 0, 0, 0, 0 };
    };
    const Border& border() const;
    Border& editBorder();

    // Members. Their order keeps the object free of padding: a widget is
    // made for every node of a layout file.
    std::string m_id;
    std::string m_source;
    // The flags, rect and paddings sit together: the hover search reads them
    // for every widget it passes.
    uint32_t m_flags = PropEnabled | PropVisible | PropFocusable | PropFirstOnStyle;
    int16_t m_childIndex = -1;
    uint8_t m_lastFocusReason = Fw::ActiveFocusReason;
    uint8_t m_autoFocusPolicy = Fw::AutoFocusLast;
    Rect m_rect;
    Sides m_padding;
    Point m_virtualOffset;
    Size m_minSize{ -1, -1 };
    Size m_maxSize{ -1, -1 };
    UILayoutPtr m_layout;
    UIWidgetPtr m_parent;
    UIWidgetList m_children;
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    ZAMLNodePtr m_style;
    // Whether m_style holds a sub-style ("$" key), set wherever m_style is.
    bool m_styleHasSubStyles = false;
    // Set while the widget's teardown runs (destroy's own guard).
    bool m_destroying = false;
    // How many child lists hold the widget, at least (a list freed with its
    // widget leaves it as it was): none means that no widget lists it, and
    // containsChild then needs no search.
    uint32_t m_listings = 0;
    absl::flat_hash_map<std::string, UIWidgetPtr> m_childrenById;
    // Made by the first registration: few widgets have any.
    std::unique_ptr<absl::flat_hash_map<std::string, std::function<void()>>> m_onDestroyCallbacks;
    Timer m_clickTimer;
    PainterShaderProgramPtr m_shader;
    Placement m_backgroundPlacement;
    Placement m_imagePlacement;
    Placement m_iconPlacement;
    Placement m_borderPlacement;
    uint32_t m_states = Fw::DefaultState;
    Color m_color = Color::white;
    ZAMLNodePtr m_stateStyle;

    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    Color m_iconColor = Color::white;
    TexturePtr m_icon;
    Rect m_iconRect;
    Rect m_iconClipRect;
    int32_t m_iconAlign = Fw::AlignNone;
    Sides m_margin;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    Point m_lastClickPosition;
    uint16_t m_autoRepeatDelay = 500;
    Placement m_textPlacement;
    std::unique_ptr<Border> m_border;

    // image
    TexturePtr m_imageTexture;
    std::string m_imageSource;
    Rect m_imageClipRect;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    int32_t m_imageBorder[4] = { 0, 0, 0, 0 }; // top, right, bottom, left
    uint32_t m_imageAnimationFrame = 0;
    // The widget's own animation clock (individual animation).
    Timer m_imageAnimatorTimer;
    Rect m_imageCachedScreenCoords;
    std::vector<ImagePiece> m_imagePieces;
    Point m_iconOffset;

    // text: the drawn text is the text after wrapping; the glyph positions
    // and the text size (unscaled) are measured from it; a colour run holds
    // from its character index on. The quads are built for the cached screen
    // rect and rebuilt only when that changes or is invalidated.
    std::string m_text;
    std::string m_drawText;
    Size m_textSize{ -1, -1 };
    int32_t m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    float m_fontScale = 1.0f;
    std::vector<Point> m_glyphsPositions;
    std::vector<std::pair<int, Color>> m_textColors;
    std::vector<std::pair<int, Color>> m_drawTextColors;
    Rect m_textCachedScreenCoords;
    BitmapFontPtr m_font;
    CoordsBufferPtr m_textCoordsBuffer;
    std::vector<std::pair<Color, CoordsBufferPtr>> m_coloredTextCoords;

private:
    // Makes the next drawImage compute the pieces again.
    void invalidateImageCache();
    void setImageBorderSide(int side, int border);
    // The deferred half of setRect: the events of one batch of rect changes.
    void runGeometryEvent(const Rect& oldRect);
    bool isAncestorOrSelf(const UIWidget* widget) const
    {
        for (const UIWidget* node = this; node; node = node->m_parent.get())
            if (node == widget)
                return true;
        return false;
    }
    const UIWidget* findChildByPos(const Point& childPos, bool wantsPhantom) const;
    static bool overlaps(const Rect& a, const Rect& b)
    {
        return b.right() >= a.left() && b.left() <= a.right() && b.bottom() >= a.top() && b.top() <= a.bottom();
    }
    bool paddingRectContains(const Point& p) const
    {
        return p.x >= m_rect.left() + m_padding.left && p.x <= m_rect.right() - m_padding.right &&
               p.y >= m_rect.top() + m_padding.top && p.y <= m_rect.bottom() - m_padding.bottom;
    }
    // Logs why a child cannot be added or inserted (verb names which).
    bool acceptsChild(const UIWidgetPtr& child, const char* verb, bool refuseDestroyed, const char* function) const
    {
        // The usual child, a new one that no widget lists, passes every check
        // in line but the walk up from this widget.
        if (child && child->m_listings == 0 && !(refuseDestroyed && child->isDestroyed()) && !isAncestorOrSelf(child.get())) {
            ZANTOR_CHECK(!childRefusal(child, refuseDestroyed), "a child that no list holds passes every check of an addition");
            return true;
        }
        return acceptsListedChild(child, verb, refuseDestroyed, function);
    }
    // acceptsChild's checks in full: the refusal's text (with a %s for the
    // verb), or null; and the refusal logged.
    const char* childRefusal(const UIWidgetPtr& child, bool refuseDestroyed) const;
    bool acceptsListedChild(const UIWidgetPtr& child, const char* verb, bool refuseDestroyed, const char* function) const;
    // The list changes that keep m_listings.
    void listChild(UIWidgetList::iterator at, const UIWidgetPtr& child)
    {
        m_children.insert(at, child);
        ++child->m_listings;
    }
    void unlistChild(UIWidgetList::iterator at)
    {
        --(*at)->m_listings;
        m_children.erase(at);
    }
    // Makes room in the child list and the id table before a child is put in.
    void makeRoomForChild();
    // The child widgets still to come while the widget is built from its
    // style: the style's child nodes that are not unique, as keys are.
    size_t pendingChildWidgets() const;
    // The parent link of a child just put into the list (keep is this widget).
    void adopt(UIWidget& child, const UIWidgetPtr& keep);
    bool luaFieldIsNil(std::string_view key);
    void ensureLayout();
    bool containsChild(const UIWidget* child) const
    {
        if (!child)
            return false;
        // A child knows its position: one comparison instead of a scan.
        const int16_t index = child->m_childIndex;
        if (child->m_parent.get() == this && index >= 1 && size_t(index) <= m_children.size() &&
            m_children[size_t(index) - 1].get() == child)
            return true;
        const bool listed = child->m_listings != 0 && listsChild(child);
        ZANTOR_CHECK(listed == listsChild(child), "a widget that no child list counts is in none");
        return listed;
    }
    // containsChild's search of the list.
    bool listsChild(const UIWidget* child) const;
    // applyStyle for a widget its caller holds: the public applyStyle takes
    // the hold itself. Tells whether the style, as applied, has sub-styles.
    bool applyHeldStyle(const ZAMLNodePtr& styleNode);
    // updateStyle that takes keep (when empty) before anything that may call
    // out, for callers that use the widget after it. Inline where it is used:
    // most calls stop at its first checks.
    inline void restyle(UIWidgetPtr& keep);
    // Those checks: true when restyle has nothing left to do (it was deferred,
    // or there is no state style to apply).
    inline bool restyleEndsEarly();
    // restyle while a style is being applied: one restyle at the end of the
    // dispatcher pass.
    void deferRestyle();
    // The rest of restyle: the state style worked out and applied.
    void applyStateStyle(UIWidgetPtr& keep);
    // applyStateStyle with a hold of its own: true when it took one.
    bool applyStateStyleHeld();
    // updateState for "focus", then for "active", as a focus change asks.
    void updateFocusStates();
    // The children's half of updateState for the states that cascade, given
    // the widget's new value of it; keep as for restyle.
    void updateChildrenState(Fw::WidgetState state, bool value, UIWidgetPtr& keep);

    // The rules of computeState (UIWidgetStyle.cpp), folded into each of the
    // state updates there.
    friend struct UIWidgetStateRules;
};

template<typename... Args>
bool UIWidget::callLuaHandler(std::string_view field, const Args&... args)
{
    if (!g_luaInterface.isInitialized())
        return false;
    const int results = luaCallLuaField(field, args...);
    if (results < 1)
        return false;
    const bool handled = g_luaInterface.toBoolean(-1);
    g_luaInterface.pop(results);
    return handled;
}
