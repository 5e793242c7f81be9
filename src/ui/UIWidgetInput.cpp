/*
 * Routes keyboard and mouse input through the widget tree and passes events on to script handlers.
 * Key events descend along focused children and stop at the first widget whose handler returns
 * true. The two mouse walks call no handler here: they fill a caller's list by position, with
 * descendants ahead of their ancestors. The on... methods mostly forward their arguments to the
 * script field of the same name, but a left press is first checked for a double click.
 */
#include "ui/UIWidget.h"

namespace {

// The limit is inclusive: a second left press 200 ms after the first still makes a double click,
// one at 201 ms starts a new pair.
constexpr int64_t DoubleClickMillis = 200;

// A key event goes down the chain of focused children first; the first that
// consumes it ends the propagation, else the widget's own handler decides.
template<typename Propagate, typename Handle>
bool propagateKey(const UIWidgetList& children, const Propagate& propagate, const Handle& handle)
{
    // The matching children are copied before any of them is called, because a handler may add,
    // remove or refocus children. The copy keeps the iteration valid and holds each child until
    // its turn; a child that loses focus meanwhile is still asked.
    UIWidgetList focusChain;
    for (const UIWidgetPtr& child : children)
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            focusChain.push_back(child);
    for (const UIWidgetPtr& child : focusChain)
        if (propagate(*child))
            return true;
    return handle();
}

} // namespace

bool UIWidget::propagateOnKeyText(std::string_view keyText)
{
    // A child's handler may drop the last owner of this widget, whose own handler may still have
    // to run afterwards, so the widget is held until the return.
    const UIWidgetPtr keep = self();
    return propagateKey(m_children, [&](UIWidget& child) { return child.propagateOnKeyText(keyText); },
                        [&] { return onKeyText(keyText); });
}

bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    const UIWidgetPtr keep = self();
    return propagateKey(m_children, [&](UIWidget& child) { return child.propagateOnKeyDown(keyCode, keyboardModifiers); },
                        [&] { return onKeyDown(keyCode, keyboardModifiers); });
}

bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    const UIWidgetPtr keep = self();
    // Each widget tests its own delay, and only after its focused children have declined. With a
    // delay of 500, ticks of 0 pass at once, 300 returns false and 500 passes. A child still
    // waiting counts as not consuming, so its parent may handle the repeat if its delay is
    // shorter.
    return propagateKey(
        m_children, [&](UIWidget& child) { return child.propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks); },
        [&] {
            // A held key repeats here only once the widget's delay has passed.
            if (autoRepeatTicks != 0 && autoRepeatTicks < int(m_autoRepeatDelay))
                return false;
            return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
        });
}

bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    const UIWidgetPtr keep = self();
    return propagateKey(m_children, [&](UIWidget& child) { return child.propagateOnKeyUp(keyCode, keyboardModifiers); },
                        [&] { return onKeyUp(keyCode, keyboardModifiers); });
}

bool UIWidget::propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList)
{
    bool hit = false;
    if (getPaddingRect().contains(mousePos)) {
        // Later children are tried first, and the first that returns true hides its earlier
        // siblings from the event.
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            UIWidget& child = **it;
            if (child.isExplicitlyEnabled() && child.isExplicitlyVisible() && child.m_rect.contains(mousePos) &&
                child.propagateOnMouseEvent(mousePos, widgetList)) {
                hit = true;
                break;
            }
        }
    }
    // The widget is listed even when the point lies outside its padding rect or when it is
    // phantom. A phantom with no hit below it returns false, so the search goes on to the siblings
    // behind it: with phantom B over A in parent P, the list becomes B, A, P.
    widgetList.push_back(self());
    return hit || !isPhantom();
}

bool UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList)
{
    if (getPaddingRect().contains(mousePos)) {
        // Unlike the search above, this one visits every matching child in list order and ignores
        // the results, so overlapping siblings are all collected.
        for (const UIWidgetPtr& child : m_children)
            if (child->isExplicitlyVisible() && child->isExplicitlyEnabled() && child->m_rect.contains(mousePos))
                child->propagateOnMouseMove(mousePos, mouseMoved, widgetList);
    }
    widgetList.push_back(self());
    return true;
}

// ---------------------------------------------------------------- handlers

void UIWidget::onLayoutUpdate() { callLuaField("onLayoutUpdate"); }
void UIWidget::onFocusChange(bool focused, uint8_t reason) { callLuaField("onFocusChange", focused, reason); }
void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, uint8_t reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}
void UIWidget::onHoverChange(bool hovered) { callLuaField("onHoverChange", hovered); }
// The bool handlers return the script call's result unchanged; for the key handlers, that result
// decides whether propagation ends.
bool UIWidget::onDragEnter(const Point& mousePos) { return callLuaHandler("onDragEnter", mousePos); }
bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos)
{
    return callLuaHandler("onDragLeave", droppedWidget, mousePos);
}
bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved) { return callLuaHandler("onDragMove", mousePos, mouseMoved); }
bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos) { return callLuaHandler("onDrop", draggedWidget, mousePos); }
bool UIWidget::onKeyText(std::string_view keyText) { return callLuaHandler("onKeyText", keyText); }
bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers) { return callLuaHandler("onKeyDown", keyCode, keyboardModifiers); }
bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaHandler("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}
bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers) { return callLuaHandler("onKeyUp", keyCode, keyboardModifiers); }

bool UIWidget::onMousePress(const Point& mousePos, uint8_t button)
{
    // The double click handler runs script code that may release this widget, while members are
    // still used after it.
    const UIWidgetPtr keep = self();
    if (button == Fw::MouseLeftButton) {
        if (!m_clickTimer.isStopped() && m_clickTimer.elapsedMillis() <= DoubleClickMillis) {
            // A third quick press starts a new pair, whether or not the
            // double click was consumed.
            m_clickTimer.stop();
            if (onDoubleClick(mousePos))
                return true;
        } else {
            m_clickTimer.restart();
        }
        // Reached after a first press or an unconsumed double click; a consumed one returns
        // earlier, leaving the old position and skipping onMousePress.
        m_lastClickPosition = mousePos;
    }
    return callLuaHandler("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, uint8_t button) { return callLuaHandler("onMouseRelease", mousePos, button); }
bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved) { return callLuaHandler("onMouseMove", mousePos, mouseMoved); }
bool UIWidget::onMouseWheel(const Point& mousePos, uint8_t direction) { return callLuaHandler("onMouseWheel", mousePos, direction); }
bool UIWidget::onClick(const Point& mousePos) { return callLuaHandler("onClick", mousePos); }
bool UIWidget::onDoubleClick(const Point& mousePos) { return callLuaHandler("onDoubleClick", mousePos); }
