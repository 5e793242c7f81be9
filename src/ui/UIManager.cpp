#include "ui/UIManager.h"

#include "core/EventDispatcher.h"
#include "core/StartupOrder.h"
#include "graphics/DrawPoolManager.h"
#include "platform/PlatformWindow.h"

UIManager g_ui ZANTOR_STARTUP(Ui);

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
}

void UIManager::inputEvent(const InputEvent& event)
{
    switch (event.type) {
    case Fw::MouseMoveInputEvent:
    case Fw::MousePressInputEvent:
    case Fw::MouseReleaseInputEvent:
    case Fw::MouseWheelInputEvent:
        m_mousePosition = event.mousePosition;
        break;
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
    if (draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if (m_hoverUpdateScheduled && !now)
        return;
    auto step = [this] {
        if (!m_rootWidget)
            return;
        m_hoverUpdateScheduled = false;
        UIWidgetPtr hovered = m_rootWidget->recursiveGetChildByPos(g_window.getMousePosition(), false);
        if (hovered && hovered->isDisabled())
            hovered.reset();
        if (hovered == m_hoveredWidget)
            return;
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
}

ZAMLNodePtr UIManager::getStyle(std::string_view styleName) const
{
    const auto it = m_styles.find(std::string(styleName));
    return it == m_styles.end() ? nullptr : it->second;
}
