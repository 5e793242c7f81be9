/*
 * Publishes the layout classes to Lua as a tree: UILayout at the root, UIBoxLayout under it with
 * the vertical and horizontal layouts as its children, and the grid and anchor layouts directly
 * under UILayout. Each class is declared before its members are added and before another class
 * names it as base. Methods shared by all layouts are bound once on UILayout, and each subclass
 * adds only what is particular to it.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIGridLayout.h"
#include "ui/UIHorizontalLayout.h"
#include "ui/UIVerticalLayout.h"
#include "ui/UIWidget.h"

void registerUILayoutBindings()
{
    auto& lua = g_luaInterface;
    // Classes are declared here by string but their members are added by C++ type, and the
    // compiler does not compare the two. Renaming a class means changing its string here, the base
    // string of its subclasses and the template arguments together.
    lua.declareClass("UILayout", "LuaObject");
    lua.addClassMemberFunction<UILayout>("update", &UILayout::update);
    lua.addClassMemberFunction<UILayout>("updateLater", &UILayout::updateLater);
    lua.addClassMemberFunction<UILayout>("applyStyle", &UILayout::applyStyle);
    lua.addClassMemberFunction<UILayout>("addWidget", &UILayout::addWidget);
    lua.addClassMemberFunction<UILayout>("removeWidget", &UILayout::removeWidget);
    lua.addClassMemberFunction<UILayout>("disableUpdates", &UILayout::disableUpdates);
    lua.addClassMemberFunction<UILayout>("enableUpdates", &UILayout::enableUpdates);
    lua.addClassMemberFunction<UILayout>("setParent", &UILayout::setParent);
    lua.addClassMemberFunction<UILayout>("getParentWidget", &UILayout::getParentWidget);
    lua.addClassMemberFunction<UILayout>("isUpdateDisabled", &UILayout::isUpdateDisabled);
    lua.addClassMemberFunction<UILayout>("isUpdating", &UILayout::isUpdating);
    // These kind queries sit on the base class so that a script holding some layout can ask what
    // it is before it calls a method bound only on one subclass, such as setCellSize on the grid.
    lua.addClassMemberFunction<UILayout>("isUIAnchorLayout", &UILayout::isUIAnchorLayout);
    lua.addClassMemberFunction<UILayout>("isUIBoxLayout", &UILayout::isUIBoxLayout);
    lua.addClassMemberFunction<UILayout>("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout);
    lua.addClassMemberFunction<UILayout>("isUIVerticalLayout", &UILayout::isUIVerticalLayout);
    lua.addClassMemberFunction<UILayout>("isUIGridLayout", &UILayout::isUIGridLayout);

    // Has no create function, like UILayout itself: it only carries the two settings shared by the
    // vertical and horizontal layouts, so it has to be declared before both.
    lua.declareClass("UIBoxLayout", "UILayout");
    lua.addClassMemberFunction<UIBoxLayout>("setSpacing", &UIBoxLayout::setSpacing);
    lua.addClassMemberFunction<UIBoxLayout>("setFitChildren", &UIBoxLayout::setFitChildren);

    lua.declareClass("UIVerticalLayout", "UIBoxLayout");
    // The parent widget arrives by value and is moved into the constructor, which saves one copy
    // of the pointer. The new layout is returned as a shared pointer. The other create functions
    // below follow the same pattern.
    lua.addClassStaticFunction<UIVerticalLayout>("create", [](UIWidgetPtr parent) { return std::make_shared<UIVerticalLayout>(std::move(parent)); });
    lua.addClassMemberFunction<UIVerticalLayout>("setAlignBottom", &UIVerticalLayout::setAlignBottom);
    lua.addClassMemberFunction<UIVerticalLayout>("isAlignBottom", &UIVerticalLayout::isAlignBottom);

    lua.declareClass("UIHorizontalLayout", "UIBoxLayout");
    lua.addClassStaticFunction<UIHorizontalLayout>("create", [](UIWidgetPtr parent) { return std::make_shared<UIHorizontalLayout>(std::move(parent)); });
    lua.addClassMemberFunction<UIHorizontalLayout>("setAlignRight", &UIHorizontalLayout::setAlignRight);

    lua.declareClass("UIGridLayout", "UILayout");
    lua.addClassStaticFunction<UIGridLayout>("create", [](UIWidgetPtr parent) { return std::make_shared<UIGridLayout>(std::move(parent)); });
    lua.addClassMemberFunction<UIGridLayout>("setCellSize", &UIGridLayout::setCellSize);
    lua.addClassMemberFunction<UIGridLayout>("setCellWidth", &UIGridLayout::setCellWidth);
    lua.addClassMemberFunction<UIGridLayout>("setCellHeight", &UIGridLayout::setCellHeight);
    lua.addClassMemberFunction<UIGridLayout>("setCellSpacing", &UIGridLayout::setCellSpacing);
    lua.addClassMemberFunction<UIGridLayout>("setFlow", &UIGridLayout::setFlow);
    lua.addClassMemberFunction<UIGridLayout>("setNumColumns", &UIGridLayout::setNumColumns);
    lua.addClassMemberFunction<UIGridLayout>("setNumLines", &UIGridLayout::setNumLines);
    lua.addClassMemberFunction<UIGridLayout>("getNumColumns", &UIGridLayout::getNumColumns);
    lua.addClassMemberFunction<UIGridLayout>("getNumLines", &UIGridLayout::getNumLines);
    lua.addClassMemberFunction<UIGridLayout>("getCellSize", &UIGridLayout::getCellSize);
    lua.addClassMemberFunction<UIGridLayout>("getCellSpacing", &UIGridLayout::getCellSpacing);
    // The same name is already bound on UILayout. This entry is added for the grid class itself,
    // so a change to the query has to consider both lines.
    lua.addClassMemberFunction<UIGridLayout>("isUIGridLayout", &UIGridLayout::isUIGridLayout);

    lua.declareClass("UIAnchorLayout", "UILayout");
    lua.addClassStaticFunction<UIAnchorLayout>("create", [](UIWidgetPtr parent) { return std::make_shared<UIAnchorLayout>(std::move(parent)); });
    lua.addClassMemberFunction<UIAnchorLayout>("removeAnchors", &UIAnchorLayout::removeAnchors);
    lua.addClassMemberFunction<UIAnchorLayout>("centerIn", &UIAnchorLayout::centerIn);
    lua.addClassMemberFunction<UIAnchorLayout>("fill", &UIAnchorLayout::fill);
}
