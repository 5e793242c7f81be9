/*
 * Makes the global g_ui object callable from Lua as a singleton table, covering styles, loading
 * and creating widgets, and questions about the current input state. Scripts call these functions
 * without creating a manager, since the binder carries the object's address.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "ui/UIManager.h"
#include "zaml/ZAMLNode.h"

void registerUIManagerBindings()
{
    auto bind = singletonBinder("g_ui", &g_ui);

    // The member pointer's type is deduced from the argument, so a method that gains an overload
    // would need a cast here to pick one.
    bind("clearStyles", &UIManager::clearStyles);
    bind("importStyle", &UIManager::importStyle);
    bind("getStyle", &UIManager::getStyle);
    bind("getStyleName", &UIManager::getStyleName);
    bind("getStyleClass", &UIManager::getStyleClass);
    // Every loader logs its own failures and answers nil or false, except
    // createWidgetFromZAML, whose errors reach the script as Lua errors.
    bind("loadUI", &UIManager::loadUI);
    bind("loadUIFromString", &UIManager::loadUIFromString);
    bind("displayUI", &UIManager::displayUI);
    bind("createWidget", &UIManager::createWidget);
    bind("createWidgetFromZAML", &UIManager::createWidgetFromZAML);
    bind("getRootWidget", &UIManager::getRootWidget);
    bind("getDraggingWidget", &UIManager::getDraggingWidget);
    bind("getPressedWidget", &UIManager::getPressedWidget);
    bind("setDebugBoxesDrawing", &UIManager::setDebugBoxesDrawing);
    bind("isDrawingDebugBoxes", &UIManager::isDrawingDebugBoxes);
    bind("isMouseGrabbed", &UIManager::isMouseGrabbed);
    bind("isKeyboardGrabbed", &UIManager::isKeyboardGrabbed);
}
