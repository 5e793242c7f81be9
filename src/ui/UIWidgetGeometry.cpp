/*
 * Keeps a widget's rectangle within its size limits, passes changes on to layouts and handlers,
 * and draws the widget with its children. The resizing methods end in setRect, which stores the
 * rectangle and runs the layout at once but leaves the handlers to one deferred geometry event;
 * move changes m_rect directly and calls setRect later. Anchors live in the parent's layout, so
 * the anchor methods forward to it, and children without anchors are pulled inside the parent
 * instead. Drawing runs from draw to drawSelf and then through drawChildren into each child's
 * draw, with clip, rotation and opacity restored on the way out.
 */
#include "ui/UIWidget.h"

#include <algorithm>
#include <climits>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/ShaderManager.h"
#include "platform/PlatformWindow.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIManager.h"

namespace {

// A negative minimum counts as 0 and a negative maximum as no limit. The maximum is applied last
// and wins a conflict: value 50 with minimum 80 and maximum 60 gives 60.
int clampExtent(int value, int minimum, int maximum)
{
    const int low = minimum < 0 ? 0 : minimum;
    const int high = maximum < 0 ? INT_MAX : maximum;
    return std::min(std::max(value, low), high);
}

} // namespace

// Returns whether the stored rectangle changed. The comparison uses the clamped size, so a request
// that the limits bring back to the present size does nothing.
bool UIWidget::setRect(const Rect& rect)
{
    Rect clamped = rect;
    // With all four limits at -1 the rectangle is taken as given. A single limit sends both
    // extents through clampExtent, which also raises negative sizes to 0.
    if (m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1) {
        clamped.setWidth(clampExtent(rect.width(), m_minSize.width(), m_maxSize.width()));
        clamped.setHeight(clampExtent(rect.height(), m_minSize.height(), m_maxSize.height()));
    }
    if (clamped == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = clamped;
    updateLayout();

    // One geometry event for every change made before it runs.
    if (!hasProp(PropUpdateEventScheduled)) {
        m_flags |= PropUpdateEventScheduled;
        // The event keeps the rectangle from before the first change. Going from width 100 to 120
        // and then 150 reports 100 to 150 once, and returning to 100 in time reports nothing. The
        // captured pointer keeps the widget alive until then.
        g_dispatcher.deferEvent([self = self(), oldRect] { self->runGeometryEvent(oldRect); });
    }
    return true;
}

void UIWidget::runGeometryEvent(const Rect& oldRect)
{
    // Cleared before the handlers run, so a handler that changes the rectangle again schedules a
    // new event.
    m_flags &= ~uint32_t(PropUpdateEventScheduled);
    if (m_rect == oldRect)
        return;
    // A copy, because a handler may change m_rect while the later ones must still get the same
    // values.
    const Rect newRect = m_rect;
    if (newRect.contains(g_window.getMousePosition()))
        g_ui.updateHoveredWidget();
    if (newRect.width() != oldRect.width())
        callLuaField("onWidthChange", newRect.width(), oldRect.width());
    if (newRect.height() != oldRect.height())
        callLuaField("onHeightChange", newRect.height(), oldRect.height());
    // The argument order differs between handlers: onResize gets the old rectangle first, while
    // onWidthChange, onHeightChange and the Lua onGeometryChange get the new value first.
    callLuaField("onResize", oldRect, newRect);
    onGeometryChange(oldRect, newRect);
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // Wrapping depends on the size, so a mere move does not lay the text out again.
    if (isTextWrap() && oldRect.size() != newRect.size())
        updateText();
    const UIWidgetList children = m_children;
    // Anchored children are placed by the layout. Hidden ones are left alone here and catch up in
    // onVisibilityChange.
    for (const UIWidgetPtr& child : children)
        if (!child->isAnchored() && !child->isHidden())
            child->bindRectToParent();
    callLuaField("onGeometryChange", newRect, oldRect);
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored())
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

// The new position can be read at once, but layouts and geometry handlers learn of it only when
// the deferred event runs.
void UIWidget::move(int x, int y)
{
    if (m_rect.topLeft() == Point(x, y))
        return;
    // A burst of moves costs one setRect, when the deferred events run.
    if (!hasProp(PropUpdatingMove)) {
        m_flags |= PropUpdatingMove;
        g_dispatcher.deferEvent([self = self()] {
            const Rect moved = self->m_rect;
            // m_rect already holds the new position, and setRect would return early on an equal
            // rectangle. Emptying it first makes the change visible to setRect.
            self->m_rect = Rect();
            self->setRect(moved);
            self->m_flags &= ~uint32_t(PropUpdatingMove);
        });
    }
    m_rect.moveTo(x, y);
}

// Without a parent this only passes the present rectangle through setRect, which applies the size
// limits.
void UIWidget::bindRectToParent()
{
    if (isDestroyed())
        return;
    Rect bound = m_rect;
    if (m_parent)
        bound.moveInside(m_parent->getPaddingRect());
    setRect(bound);
}

// Setting the present rectangle again applies the new limit at once. Loosening a limit later does
// not bring back an earlier size, since only the clamped one was stored.
void UIWidget::setMinSize(const Size& size)
{
    m_minSize = size;
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& size)
{
    m_maxSize = size;
    setRect(m_rect);
}

// The one-sided setters carry the other side over, so its limit or its -1 is kept.
void UIWidget::setMinWidth(int width) { setMinSize(Size(width, m_minSize.height())); }

void UIWidget::setMaxWidth(int width) { setMaxSize(Size(width, m_maxSize.height())); }

void UIWidget::setMinHeight(int height) { setMinSize(Size(m_minSize.width(), height)); }

void UIWidget::setMaxHeight(int height) { setMaxSize(Size(m_maxSize.width(), height)); }

void UIWidget::setWidth(int width)
{
    Rect rect = m_rect;
    rect.setWidth(width);
    setRect(rect);
}

void UIWidget::setHeight(int height)
{
    Rect rect = m_rect;
    rect.setHeight(height);
    setRect(rect);
}

// Moves all children from the old layout to the new one. Both have updates disabled meanwhile, so
// neither arranges a half-moved set of children.
void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");
    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout)
        oldLayout->disableUpdates();
    // The new layout gets its parent before the first addWidget, so it knows its owner when
    // children arrive.
    layout->setParent(self());
    layout->disableUpdates();
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }
    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    layout->enableUpdates();
    // Stored last: until here getLayout still returns the old layout to anyone who asks.
    m_layout = layout;
}

// The widget's own layout runs now, while the parent's is only queued, so several children
// changing in a row need not each rearrange the parent on the spot.
void UIWidget::updateLayout()
{
    if (isDestroyed())
        return;
    // The layout holds itself while it runs; queuing calls nobody.
    if (m_layout)
        m_layout->update();
    if (m_parent)
        if (const UILayoutPtr& parentLayout = m_parent->getLayout())
            parentLayout->updateLater();
}

void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    // The layout's callback may drop the parent's other owners.
    if (const UIWidgetPtr parent = m_parent)
        parent->updateLayout();
    else
        updateLayout();
}

void UIWidget::disableUpdateTemporarily()
{
    // The flag pairs each disable with one enable. A second call before the event would otherwise
    // disable the layout twice and enable it twice.
    if (hasProp(PropDisableUpdateTemporarily) || !m_layout)
        return;
    m_flags |= PropDisableUpdateTemporarily;
    m_layout->disableUpdates();
    // Changes made until the deferred events run are covered by the single update here.
    g_dispatcher.deferEvent([self = self()] {
        if (const UILayoutPtr layout = self->m_layout) {
            layout->enableUpdates();
            layout->update();
        }
        self->m_flags &= ~uint32_t(PropDisableUpdateTemporarily);
    });
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (const UILayoutPtr layout = m_layout)
        layout->update();
}

void UIWidget::setFixedSize(bool fixed)
{
    setProp(PropFixedSize, fixed);
    updateParentLayout();
}

void UIWidget::setShader(std::string_view name)
{
    if (name.empty()) {
        m_shader = nullptr;
        return;
    }
    // The name is copied into a string because the view may be gone when the event runs. Until
    // then the previous shader stays in use.
    g_dispatcher.addEvent([self = self(), name = std::string(name)] { self->m_shader = g_shaders.getShader(name); });
}

// ---------------------------------------------------------------- anchors

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent)
        return nullptr;
    const UILayoutPtr& layout = m_parent->getLayout();
    if (!layout || !layout->isUIAnchorLayout())
        return nullptr;
    // The isUIAnchorLayout check above is what makes this static cast valid.
    return std::static_pointer_cast<UIAnchorLayout>(layout);
}

// A parent with an anchor layout is not enough; the layout must hold anchors for this very widget.
bool UIWidget::isAnchored() const
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    return layout && layout->hasAnchors(self());
}

namespace {

void logNoAnchorLayout(const std::string& id, const char* function)
{
    g_logger.logFunc(Fw::LogError,
                     stdext::format_string("cannot add anchors to widget '%s': the parent doesn't use anchors layout", id),
                     function);
}

} // namespace

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        logNoAnchorLayout(m_id, __PRETTY_FUNCTION__);
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    if (isDestroyed())
        return;
    // Removal goes through addAnchor too, with "none" as the hooked widget and AnchorNone as its
    // edge.
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(self(), anchoredEdge, "none", Fw::AnchorNone);
    else
        logNoAnchorLayout(m_id, __PRETTY_FUNCTION__);
}

void UIWidget::centerIn(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->centerIn(self(), hookedWidgetId);
    else
        logNoAnchorLayout(m_id, __PRETTY_FUNCTION__);
}

void UIWidget::fill(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->fill(self(), hookedWidgetId);
    else
        logNoAnchorLayout(m_id, __PRETTY_FUNCTION__);
}

// Having no anchor layout means there is nothing to break, so unlike the other anchor methods this
// one logs no error.
void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->removeAnchors(self());
}

// ---------------------------------------------------------------- rects

Rect UIWidget::getPaddingRect() const
{
    Rect rect = m_rect;
    // Right and bottom are inclusive. A widget from 10 to 109 is 100 wide, and a padding of 5 on
    // both sides gives 15 to 104, which is 90 wide.
    rect.setCoords(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top, m_rect.right() - m_padding.right,
                   m_rect.bottom() - m_padding.bottom);
    return rect;
}

Rect UIWidget::getMarginRect() const
{
    Rect rect;
    rect.setCoords(m_rect.left() - m_margin.left, m_rect.top() - m_margin.top, m_rect.right() + m_margin.right,
                   m_rect.bottom() + m_margin.bottom);
    return rect;
}

// The smallest rectangle around the visible children with their margins, enlarged to at least the
// size of the padding rectangle.
Rect UIWidget::getChildrenRect() const
{
    Rect result;
    bool first = true;
    for (const UIWidgetPtr& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->m_rect.isValid())
            continue;
        const Rect margin = child->getMarginRect();
        // The first child sets the start value; joining it with the empty rectangle would draw in
        // coordinates that belong to no child.
        if (first) {
            result = margin;
            first = false;
            continue;
        }
        result.setCoords(std::min(result.left(), margin.left()), std::min(result.top(), margin.top()),
                         std::max(result.right(), margin.right()), std::max(result.bottom(), margin.bottom()));
    }
    const Rect padding = getPaddingRect();
    if (!result.isValid())
        return padding;
    // Grows to the right from the children's left edge. Children from 10 to 59 in a padding width
    // of 200 give a right edge of 10 + 200 - 1 = 209.
    if (result.width() < padding.width())
        result.setRight(result.left() + padding.width() - 1);
    if (result.height() < padding.height())
        result.setBottom(result.top() + padding.height() - 1);
    return result;
}

// ---------------------------------------------------------------- drawing

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    const bool clipping = isClipping();
    Rect oldClipRect;
    if (clipping) {
        oldClipRect = g_drawPool.getClipRect();
        g_drawPool.setClipRect(visibleRect);
    }
    const bool rotated = m_rotation != 0.0f;
    if (rotated) {
        g_drawPool.pushTransformMatrix();
        // Rotates about the widget's centre. The matrix stays pushed while the children are drawn,
        // so they turn with their parent.
        const Point centre((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2);
        g_drawPool.rotate(centre, m_rotation);
    }

    drawSelf(drawPane);

    if (!m_children.empty()) {
        // The widget itself may draw over its whole visible area, but its children are cut at the
        // padding.
        if (clipping)
            g_drawPool.setClipRect(visibleRect.intersection(getPaddingRect()));
        drawChildren(visibleRect, drawPane);
    }

    if (rotated)
        g_drawPool.popTransformMatrix();
    if (clipping)
        g_drawPool.setClipRect(oldClipRect);
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    // Other panes skip the widget's own parts, yet draw still takes them through the children.
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_shader)
        g_drawPool.setShaderProgram(m_shader);
    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    // The order is the stacking order: image over background, then icon, text and border on top.
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);
    // Reset before the children are drawn, so the shader covers this widget alone.
    if (m_shader)
        g_drawPool.resetShader();
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    static const Color focusedBox(1.0f, 1.0f, 0.0f, 1.0f);
    static const Color plainBox(0.0f, 1.0f, 0.0f, 1.0f);
    for (const UIWidgetPtr& childPtr : m_children) {
        UIWidget& child = *childPtr;
        if (!child.isExplicitlyVisible() || !child.m_rect.isValid() || child.m_opacity <= 0.003f)
            continue;
        // The visible area shrinks at each level, and a child entirely outside it is skipped with
        // its whole subtree.
        const Rect childVisibleRect = visibleRect.intersection(child.m_rect);
        if (!childVisibleRect.isValid())
            continue;

        // The smallest opacity on the path wins; opacities do not multiply.
        const float oldOpacity = g_drawPool.getOpacity();
        // Under an opacity of 0.5 a child with 0.8 is drawn at 0.5, and one with 0.3 at 0.3.
        if (child.m_opacity < oldOpacity)
            g_drawPool.setOpacity(child.m_opacity);

        child.draw(childVisibleRect, drawPane);

        if (drawPane == DrawPoolType::FOREGROUND && g_ui.isDrawingDebugBoxes())
            g_drawPool.addBoundingRect(child.m_rect, child.isFocused() ? focusedBox : plainBox, 1);

        // Restored for each child, so a faint one does not dim the siblings drawn after it.
        g_drawPool.setOpacity(oldOpacity);
    }
}
