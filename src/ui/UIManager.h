#pragma once

#include <deque>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "core/ScheduledEvent.h"
#include "platform/InputEvent.h"
#include "ui/UIWidget.h"
#include "zaml/declarations.h"

// The user interface: the root widget, the widgets that receive keyboard and
// mouse input, the pressed, hovered and dragged widgets, and the style
// library. Lives on the draw thread while the main loop runs (the window's
// input arrives there through g_dispatcher).
class UIManager
{
public:
    // Creates the root widget "root" and makes it both receivers.
    void init();
    void terminate();

    // Routes a window input event: key events to the keyboard receiver's
    // focus chain; presses, releases and moves to the mouse receiver's
    // subtree (the pressed widget is offered the release first); the wheel
    // to the widgets under the pointer from the root, grab or not.
    void inputEvent(const InputEvent& event);

    // Records the root widget's tree into the user-interface draw pool.
    void render();

    void setRootWidget(const UIWidgetPtr& widget) { m_rootWidget = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void resetKeyboardReceiver() { m_keyboardReceiver = m_rootWidget; }
    void resetMouseReceiver() { m_mouseReceiver = m_rootWidget; }
    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }
    const Point& getMousePosition() const { return m_mousePosition; }

    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

    // Pressing fires the click of the previously pressed widget when the
    // click point still lies on it.
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = {}, bool fireClicks = true);
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = {});
    // The topmost enabled widget under the pointer; without now the search
    // runs once at the end of the dispatcher pass, however often it is asked.
    void updateHoveredWidget(bool now = false);

    // Called by the widget tree when a widget comes or goes.
    void onWidgetAppear(const UIWidgetPtr& widget);
    void onWidgetDisappear(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);

    void clearStyles() { m_styles.clear(); }
    ZAMLNodePtr getStyle(std::string_view styleName) const;

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    bool m_hoverUpdateScheduled = false;
    bool m_drawDebugBoxes = false;
    absl::flat_hash_map<std::string, ZAMLNodePtr> m_styles;
    // While live reload is on: widgets destroyed since the last check for
    // references that outlive them, and the pending check.
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    Point m_mousePosition;

    void checkDestroyedWidgets();
};

extern UIManager g_ui;
