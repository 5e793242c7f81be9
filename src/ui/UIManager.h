#pragma once

#include <deque>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "runtime/ScheduledEvent.h"
#include "platform/InputEvent.h"
#include "platform/Platform.h"
#include "ui/UIWidget.h"
#include "zaml/ZAMLNode.h"
#include "zaml/declarations.h"

class ZAMLNodeArena;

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

    // --- the style library and layout files (UIManagerStyles.cpp)
    // Styles are stored complete (their base copied in at declaration) under
    // their name and its lower-case form; an undeclared name beginning with
    // "UI" is a style of the widget class of that name.
    void clearStyles() { m_styles.clear(); }
    bool importStyle(const std::string& file, bool checkDeviceStyles = true);
    void importStyleFromZAML(const ZAMLNodePtr& styleNode);
    ZAMLNodePtr getStyle(std::string_view styleName);
    std::string getStyleName(std::string_view styleName);
    std::string getStyleClass(std::string_view styleName);

    UIWidgetPtr loadUI(const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& file) { return loadUI(file, m_rootWidget); }
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr createWidget(std::string_view styleName, const UIWidgetPtr& parent);
    // The caller holds the widget node through the call and leaves its
    // children as they are (the child widgets are built from them in place).
    UIWidgetPtr createWidgetFromZAML(const ZAMLNodePtr& widgetNode, const UIWidgetPtr& parent);

    // The main widget node of a variant file (file.desktop, file.linux), its
    // declarations imported; throws when the file cannot be read.
    ZAMLNodePtr loadDeviceUI(const std::string& file, Platform::DeviceType deviceType);
    ZAMLNodePtr loadOsUI(const std::string& file, Platform::OperatingSystem os);

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    bool m_hoverUpdateScheduled = false;
    bool m_drawDebugBoxes = false;
    // A style of the library, with what is read of it for every widget of
    // the style, found once as it is stored (a library style is never
    // changed in place, only replaced): what a merge from it as a base needs
    // to know of its keys, and the value of its first "__class" key.
    struct LibraryStyle
    {
        ZAMLNodePtr node;
        ZAMLNode::SharedList keys;
        bool hasClass = false;
        std::string widgetClass;
    };
    absl::flat_hash_map<std::string, LibraryStyle> m_styles;
    // While live reload is on: widgets destroyed since the last check for
    // references that outlive them, and the pending check.
    std::deque<UIWidgetPtr> m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    int m_widgetCreationDepth = 0;
    // While a layout file is loaded: where the styles of its widgets are
    // made, many nodes that live as long as their widgets (see StyleArena).
    ZAMLNodeArena* m_styleArena = nullptr;
    Point m_mousePosition;

    void checkDestroyedWidgets();
    // Stores the style under its name and its lower-case name, the second
    // entry taking the given share.
    void storeStyle(const std::string& name, ZAMLNodePtr style);
    // As getStyle, the style's slot in the library (valid until the library
    // changes), or null.
    const LibraryStyle* findStyle(std::string_view styleName);
    // Imports the declarations of a parsed layout document and returns its
    // one main widget node (empty when there is none).
    ZAMLNodePtr importLayoutDocument(const ZAMLNodePtr& doc);
    ZAMLNodePtr loadVariantUI(const std::string& file, const std::string& name, const char* kind);
};

extern UIManager g_ui;
