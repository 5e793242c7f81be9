/*
 * Routes window input to the widget tree and keeps track of which widget is pressed, dragged or
 * hovered. An input event collects candidate widgets from a receiver and offers them the event
 * until one handler returns true. The pressed, dragged and hovered widgets are shared state that
 * input, deferred hover updates and widget destruction all change, and since handlers may run
 * scripts, the code keeps local references and sets the new state before calling them. With auto
 * reload on, destroyed widgets are also collected and checked for references left over. The root
 * must be set up by init before input or drawing has anything to work on.
 */
#include "ui/UIManager.h"

#include <algorithm>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "runtime/ModuleManager.h"
#include "core/StartupOrder.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "stdext/format.h"
#include "platform/PlatformWindow.h"

UIManager g_ui ZANTOR_STARTUP(Ui);

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setId("root");
    // Both receivers start at the root, so input reaches the whole tree until a receiver is
    // changed.
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

void UIManager::terminate()
{
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
    m_rootWidget.reset();
    m_draggingWidget.reset();
    m_hoveredWidget.reset();
    m_pressedWidget.reset();
    m_styles.clear();
    m_destroyedWidgets.clear();
    // The scheduled check captures this manager, so it is cancelled before its handle is given up.
    if (m_checkEvent)
        m_checkEvent->cancel();
    m_checkEvent.reset();
}

void UIManager::inputEvent(const InputEvent& event)
{
    UIWidgetList widgetList;
    // Handlers may grab, ungrab or destroy widgets: hold the receivers.
    const UIWidgetPtr keyboardReceiver = m_keyboardReceiver;
    const UIWidgetPtr mouseReceiver = m_mouseReceiver;
    const Point& pos = event.mousePosition;
    switch (event.type) {
    case Fw::KeyTextInputEvent:
        if (keyboardReceiver)
            keyboardReceiver->propagateOnKeyText(event.keyText);
        break;
    case Fw::KeyDownInputEvent:
        if (keyboardReceiver)
            keyboardReceiver->propagateOnKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        if (keyboardReceiver)
            keyboardReceiver->propagateOnKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::KeyUpInputEvent:
        if (keyboardReceiver)
            keyboardReceiver->propagateOnKeyUp(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::MousePressInputEvent: {
        m_mousePosition = pos;
        if (!mouseReceiver)
            break;
        // Only the left button makes a widget pressed. A disabled widget under the pointer leaves
        // none pressed, and clears an earlier one.
        if (event.mouseButton == Fw::MouseLeftButton && !mouseReceiver->isHidden()) {
            UIWidgetPtr pressed = mouseReceiver->recursiveGetChildByPos(pos, false);
            if (pressed && pressed->isDisabled())
                pressed.reset();
            updatePressedWidget(pressed, pos);
        }
        mouseReceiver->propagateOnMouseEvent(pos, widgetList);
        // Focus is requested for each widget before its own handler runs, so widgets that decline
        // the press have been through it too; the first to accept ends the walk.
        for (const UIWidgetPtr& widget : widgetList) {
            widget->recursiveFocus(Fw::MouseFocusReason);
            if (widget->onMousePress(pos, event.mouseButton))
                break;
        }
        break;
    }
    case Fw::MouseReleaseInputEvent: {
        m_mousePosition = pos;
        bool handled = false;
        // A drag that ends with an accepting answer uses up the release: no release handler runs,
        // and the pressed widget below is let go without a click.
        if (m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
            handled = updateDraggingWidget(nullptr, pos);
        if (!handled && mouseReceiver) {
            mouseReceiver->propagateOnMouseEvent(pos, widgetList);
            // The pressed widget hears of the release first, even when the pointer has left it.
            // Erasing it before the insert keeps it from being called twice.
            if (const UIWidgetPtr pressed = m_pressedWidget) {
                widgetList.erase(std::remove(widgetList.begin(), widgetList.end(), pressed), widgetList.end());
                widgetList.insert(widgetList.begin(), pressed);
            }
            for (const UIWidgetPtr& widget : widgetList)
                if (widget->onMouseRelease(pos, event.mouseButton))
                    break;
        }
        if (m_pressedWidget && event.mouseButton == Fw::MouseLeftButton)
            updatePressedWidget(nullptr, pos, !handled);
        break;
    }
    case Fw::MouseMoveInputEvent: {
        m_mousePosition = pos;
        // The distance is left squared, so 16 stands for 4 pixels: a move of (3, 2) gives 13 and
        // starts nothing, (4, 0) gives 16 and starts the drag. The drag is given the pointer
        // position from before this movement.
        if (m_pressedWidget && m_pressedWidget->isDraggable() && m_draggingWidget != m_pressedWidget) {
            const Point d = pos - m_pressedWidget->getLastClickPosition();
            const auto distance = static_cast<float>(d.x * d.x + d.y * d.y);
            if (distance >= 16.0f)
                updateDraggingWidget(m_pressedWidget, pos - event.mouseMovement);
        }
        // Hover is brought up to date before any move handler runs. The dragged widget is then
        // asked first, the pressed one next and the receiver's widgets last; a true answer ends
        // the event.
        updateHoveredWidget(true);
        if (const UIWidgetPtr dragging = m_draggingWidget; dragging && dragging->onDragMove(pos, event.mouseMovement))
            break;
        if (const UIWidgetPtr pressed = m_pressedWidget; pressed && pressed->onMouseMove(pos, event.mouseMovement))
            break;
        if (!mouseReceiver)
            break;
        mouseReceiver->propagateOnMouseMove(pos, event.mouseMovement, widgetList);
        for (const UIWidgetPtr& widget : widgetList)
            if (widget->onMouseMove(pos, event.mouseMovement))
                break;
        break;
    }
    case Fw::MouseWheelInputEvent: {
        m_mousePosition = pos;
        // The wheel starts from the root and not from the mouse receiver, so a changed receiver
        // does not confine it.
        const UIWidgetPtr root = m_rootWidget;
        if (!root)
            break;
        root->propagateOnMouseEvent(pos, widgetList);
        for (const UIWidgetPtr& widget : widgetList)
            if (widget->onMouseWheel(pos, event.wheelDirection))
                break;
        break;
    }
    default:
        break;
    }
}

void UIManager::render()
{
    if (!m_rootWidget)
        return;
    const UIWidgetPtr root = m_rootWidget;
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { root->draw(root->getRect(), DrawPoolType::FOREGROUND); });
}

void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    // The member is switched before any callback, so onClick already sees the new pressed widget,
    // and the local reference keeps the old one alive. A click needs the old widget to be enabled
    // and the position to lie inside its rect.
    const UIWidgetPtr oldPressedWidget = m_pressedWidget;
    m_pressedWidget = newPressedWidget;
    if (fireClicks && oldPressedWidget && oldPressedWidget->isEnabled() && oldPressedWidget->getRect().contains(clickedPos))
        oldPressedWidget->onClick(clickedPos);
    if (newPressedWidget)
        newPressedWidget->updateState(Fw::PressedState);
    if (oldPressedWidget)
        oldPressedWidget->updateState(Fw::PressedState);
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    // The old drag is cleared before onDrop and onDragLeave run, so these find no drag in
    // progress. The first widget to accept the drop is passed to onDragLeave, or null if none did
    // or the position is null. The result is onDragLeave's answer, or true once a new drag has
    // begun.
    const UIWidgetPtr oldDraggingWidget = m_draggingWidget;
    m_draggingWidget.reset();
    if (oldDraggingWidget) {
        UIWidgetPtr droppedWidget;
        if (!clickedPos.isNull() && m_rootWidget) {
            for (const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos))
                if (widget->onDrop(oldDraggingWidget, clickedPos)) {
                    droppedWidget = widget;
                    break;
                }
        }
        accepted = oldDraggingWidget->onDragLeave(droppedWidget, clickedPos);
        oldDraggingWidget->updateState(Fw::DraggingState);
    }
    // The widget becomes the dragged one only if its onDragEnter agrees.
    if (draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    // Requests made while one is waiting share its single update; an immediate request runs
    // regardless.
    if (m_hoverUpdateScheduled && !now)
        return;
    auto step = [this] {
        if (!m_rootWidget)
            return;
        // Cleared before the callbacks, so that one of them can schedule a fresh update.
        m_hoverUpdateScheduled = false;
        UIWidgetPtr hovered = m_rootWidget->recursiveGetChildByPos(g_window.getMousePosition(), false);
        if (hovered && hovered->isDisabled())
            hovered.reset();
        if (hovered == m_hoveredWidget)
            return;
        // The new widget is recorded first, then the old one is told it lost the hover before the
        // new one is told it gained it.
        const UIWidgetPtr oldHovered = m_hoveredWidget;
        m_hoveredWidget = hovered;
        if (oldHovered) {
            oldHovered->updateState(Fw::HoverState);
            oldHovered->onHoverChange(false);
        }
        if (hovered) {
            hovered->updateState(Fw::HoverState);
            hovered->onHoverChange(true);
        }
    };
    if (now) {
        step();
        return;
    }
    m_hoverUpdateScheduled = true;
    g_dispatcher.deferEvent(step);
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    // Only a change under the pointer can alter the hover, so widgets elsewhere cost no tree
    // search.
    if (widget->getRect().contains(g_window.getMousePosition()))
        updateHoveredWidget();
}

void UIManager::onWidgetDisappear(const UIWidgetPtr& widget) { onWidgetAppear(widget); }

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (widget == m_keyboardReceiver)
        resetKeyboardReceiver();
    if (widget == m_mouseReceiver)
        resetMouseReceiver();
    if (widget == m_hoveredWidget)
        updateHoveredWidget();
    if (widget == m_pressedWidget)
        updatePressedWidget(nullptr);
    if (widget == m_draggingWidget)
        updateDraggingWidget(nullptr);

    // A check still waiting also covers widgets added before it runs, so another is scheduled only
    // when none is pending. The root is left out.
    if (g_modules.isAutoReloadEnabled() && m_rootWidget && widget != m_rootWidget) {
        m_destroyedWidgets.push_back(widget);
        if (!m_checkEvent || m_checkEvent->isExecuted())
            m_checkEvent = g_dispatcher.scheduleEvent([this] { checkDestroyedWidgets(); }, 1000);
    }
}

// A widget that scripts still reach after it was destroyed is a leak that a
// live reload would carry on: after two full collections, each widget should
// be held only by the list here.
void UIManager::checkDestroyedWidgets()
{
    g_luaInterface.collectGarbage();
    // The list is moved and not copied, since a second list would add a reference to each widget
    // and spoil the count below.
    std::deque<UIWidgetPtr> widgets = std::move(m_destroyedWidgets);
    m_destroyedWidgets.clear();
    g_dispatcher.scheduleEvent(
        [widgets = std::move(widgets)] {
            g_luaInterface.collectGarbage();
            for (const UIWidgetPtr& widget : widgets) {
                // One reference belongs to this list: a count of 3 is reported as 2 left, and a
                // count of 1 is not reported.
                const long count = widget.use_count();
                if (count != 1)
                    g_logger.warning(stdext::format_string("widget '%s' destroyed but still have %d reference(s) left",
                                                           widget->getId(), static_cast<int>(count - 1)));
            }
        },
        1);
}
