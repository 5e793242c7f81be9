/*
 * Registers UIMap as a Lua class based on UIWidget, with a create function and its member
 * functions. A small local lambda shortens the long member list by fixing the class to UIMap.
 * Scripts make a widget with create and then call the members on that instance, unlike the g_map
 * functions, which need no instance.
 */
#include "bindings/client/ClientBindings.h"

#include "game/Creature.h"
#include "graphics/PainterShaderProgram.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/Tile.h"
#include "map/UIMap.h"

// The game map widget: zoom, camera and floors, what the view draws, the
// map shader, light, and the questions of positions and spectators.
void registerMapWidgetBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<UIMap, UIWidget>();
    lua.addClassStaticFunction<UIMap>("create", [] { return std::make_shared<UIMap>(); });
    // The class is fixed as UIMap because a pointer to an inherited member carries the base
    // class's type, so it could not be worked out reliably from the pointer. With auto, an
    // overloaded member cannot be passed by name alone; it needs a cast to pick one overload.
    const auto bind = [](std::string_view name, auto member) { g_luaInterface.addClassMemberFunction<UIMap>(name, member); };

    using M = UIMap;
    bind("drawSelf", &M::drawSelf);
    bind("movePixels", &M::movePixels);
    bind("setZoom", &M::setZoom);
    bind("zoomIn", &M::zoomIn);
    bind("zoomOut", &M::zoomOut);
    bind("followCreature", &M::followCreature);
    bind("setCameraPosition", &M::setCameraPosition);
    bind("setMaxZoomIn", &M::setMaxZoomIn);
    bind("setMaxZoomOut", &M::setMaxZoomOut);
    bind("lockVisibleFloor", &M::lockVisibleFloor);
    bind("unlockVisibleFloor", &M::unlockVisibleFloor);
    bind("setVisibleDimension", &M::setVisibleDimension);
    bind("setFloorViewMode", &M::setFloorViewMode);
    bind("setDrawNames", &M::setDrawNames);
    bind("setDrawHealthBars", &M::setDrawHealthBars);
    bind("setDrawLights", &M::setDrawLights);
    bind("setLimitVisibleDimension", &M::setLimitVisibleDimension);
    bind("setDrawManaBar", &M::setDrawManaBar);
    bind("setKeepAspectRatio", &M::setKeepAspectRatio);
    bind("setShader", &M::setShader);
    bind("getShader", &M::getShader);
    bind("getNextShader", &M::getNextShader);
    bind("isSwitchingShader", &M::isSwitchingShader);
    bind("setMinimumAmbientLight", &M::setMinimumAmbientLight);
    bind("setShadowFloorIntensity", &M::setShadowFloorIntensity);
    bind("setLimitVisibleRange", &M::setLimitVisibleRange);
    bind("setDrawViewportEdge", &M::setDrawViewportEdge);
    // The readers' names do not follow one pattern: setDrawNames is read by isDrawingNames,
    // setLimitVisibleDimension by isLimitedVisibleDimension, and setLimitVisibleRange by
    // isLimitVisibleRangeEnabled. Scripts depend on these exact spellings.
    bind("isDrawingNames", &M::isDrawingNames);
    bind("isDrawingHealthBars", &M::isDrawingHealthBars);
    bind("isDrawingLights", &M::isDrawingLights);
    bind("isLimitedVisibleDimension", &M::isLimitedVisibleDimension);
    bind("isDrawingManaBar", &M::isDrawingManaBar);
    bind("isLimitVisibleRangeEnabled", &M::isLimitVisibleRangeEnabled);
    bind("isKeepAspectRatioEnabled", &M::isKeepAspectRatioEnabled);
    bind("isInRange", &M::isInRange);
    bind("getVisibleDimension", &M::getVisibleDimension);
    bind("getFloorViewMode", &M::getFloorViewMode);
    bind("getFollowingCreature", &M::getFollowingCreature);
    bind("getCameraPosition", &M::getCameraPosition);
    bind("getPosition", &M::getPosition);
    // getTile and getSpectators are also bound on g_map, but to Map's own members; the object a
    // script calls decides which one runs.
    bind("getTile", &M::getTile);
    bind("getMaxZoomIn", &M::getMaxZoomIn);
    bind("getMaxZoomOut", &M::getMaxZoomOut);
    bind("getZoom", &M::getZoom);
    bind("getMinimumAmbientLight", &M::getMinimumAmbientLight);
    bind("getSpectators", &M::getSpectators);
    bind("getSightSpectators", &M::getSightSpectators);
    // None of the four setters from here on has a reader bound, so a script that needs the current
    // value must remember it.
    bind("setCrosshairTexture", &M::setCrosshairTexture);
    bind("setDrawHighlightTarget", &M::setDrawHighlightTarget);
    bind("setAntiAliasingMode", &M::setAntiAliasingMode);
    bind("setFloorFading", &M::setFloorFading);
    bind("clearTiles", &M::clearTiles);
}
