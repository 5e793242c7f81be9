/*
 * Registers UIMinimap as a Lua class based on UIWidget, with a create function and its members
 * bound through a local lambda. Scripts call these on a widget they hold; the g_minimap table is a
 * separate registration for the Minimap singleton.
 */
#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/UIMinimap.h"

// The minimap widget: zoom and its limits, the camera and its floor, the
// conversions between positions and screen points, and the widgets pinned
// to positions.
void registerMinimapWidgetBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<UIMinimap, UIWidget>();
    lua.addClassStaticFunction<UIMinimap>("create", [] { return std::make_shared<UIMinimap>(); });
    // It captures nothing because g_luaInterface is a global. The name arrives as a string_view,
    // here always over a literal, which lives for the whole run.
    const auto bind = [](std::string_view name, auto member) { g_luaInterface.addClassMemberFunction<UIMinimap>(name, member); };

    using M = UIMinimap;
    bind("zoomIn", &M::zoomIn);
    bind("zoomOut", &M::zoomOut);
    bind("setZoom", &M::setZoom);
    bind("setMixZoom", &M::setMixZoom);
    bind("setMaxZoom", &M::setMaxZoom);
    bind("setCameraPosition", &M::setCameraPosition);
    bind("floorUp", &M::floorUp);
    bind("floorDown", &M::floorDown);
    bind("getTilePoint", &M::getTilePoint);
    bind("getTilePosition", &M::getTilePosition);
    bind("getTileRect", &M::getTileRect);
    bind("getCameraPosition", &M::getCameraPosition);
    bind("getMinZoom", &M::getMinZoom);
    bind("getMaxZoom", &M::getMaxZoom);
    bind("getZoom", &M::getZoom);
    bind("getScale", &M::getScale);
    bind("anchorPosition", &M::anchorPosition);
    bind("fillPosition", &M::fillPosition);
    bind("centerInPosition", &M::centerInPosition);
}
