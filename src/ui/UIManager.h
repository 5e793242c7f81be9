#pragma once

#include "platform/InputEvent.h"
#include "ui/UIWidget.h"

// The user interface: the root widget with the widgets that receive keyboard
// and mouse input. Lives on the draw thread while the main loop runs (the
// window's input arrives there through g_dispatcher).
class UIManager
{
public:
    void terminate();

    // Routes a window input event: key events to the keyboard receiver, mouse
    // events to the mouse receiver, keeping the pointer position.
    void inputEvent(const InputEvent& event);

    // Records the root widget's tree into the user-interface draw pool.
    void render();

    void setRootWidget(const UIWidgetPtr& widget) { m_rootWidget = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const Point& getMousePosition() const { return m_mousePosition; }

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_mouseReceiver;
    Point m_mousePosition;
};

extern UIManager g_ui;
