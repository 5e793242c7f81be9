#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/UIGraph.h"
#include "map/UIMapAnchorLayout.h"
#include "map/UIProgressRect.h"

// The progress and graph widgets, and the minimap's anchor layout, which
// close the registration. The layout has no functions of its own: scripts
// meet it as a minimap's layout, and its class answers as UIAnchorLayout's.
void registerProgressGraphBindings()
{
    auto& lua = g_luaInterface;

    lua.declareClass<UIProgressRect, UIWidget>();
    lua.addClassStaticFunction<UIProgressRect>("create", [] { return std::make_shared<UIProgressRect>(); });
    lua.addClassMemberFunction<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    lua.addClassMemberFunction<UIProgressRect>("getPercent", &UIProgressRect::getPercent);

    lua.declareClass<UIGraph, UIWidget>();
    lua.addClassStaticFunction<UIGraph>("create", [] { return std::make_shared<UIGraph>(); });
    const auto bind = [](std::string_view name, auto member) { g_luaInterface.addClassMemberFunction<UIGraph>(name, member); };
    using G = UIGraph;
    bind("clear", &G::clear);
    bind("createGraph", &G::createGraph);
    bind("getGraphsCount", &G::getGraphsCount);
    bind("addValue", &G::addValue);
    bind("setCapacity", &G::setCapacity);
    bind("setTitle", &G::setTitle);
    bind("setShowLabels", &G::setShowLabels);
    bind("setShowInfo", &G::setShowInfo);
    bind("setLineWidth", &G::setLineWidth);
    bind("setLineColor", &G::setLineColor);
    bind("setInfoText", &G::setInfoText);
    bind("setInfoLineColor", &G::setInfoLineColor);
    bind("setTextBackground", &G::setTextBackground);
    bind("setGraphVisible", &G::setGraphVisible);

    lua.declareClass<UIMapAnchorLayout, UIAnchorLayout>();
}
