#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/GameMapWidget.h"
#include "game/declarations.h"
#include "map/MapView.h"
#include "ui/UIWidget.h"

// The widget that shows the game world: it owns one map view, keeps a map
// rectangle of a chosen aspect ratio inside its padding, turns a zoom (the
// visible height in tiles) into an odd visible dimension, records the map
// pools when the client object asks, and punches a hole into the user
// interface where the map shows through. Raises "onZoomChange" on its Lua
// table. The client finds it under the id "gameMapPanel".
//
// Threads: the Lua thread, which is the draw thread; drawMap(1), (2) and (3)
// run in that thread's pool tasks while it records pool 0.
class UIMap : public UIWidget, public GameMapWidget
{
public:
    UIMap();
    ~UIMap() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    bool onMousePress(const Point& mousePos, uint8_t button) override;
    bool onMouseRelease(const Point& mousePos, uint8_t button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

    // Records the map content of one pool (pools 0 to 3).
    void draw(DrawPoolType pool);

    void movePixels(int x, int y) { m_mapView->move(x, y); }
    // Kept as scripts know it: the zoom is taken, and the answer is false.
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& pos) { m_mapView->setCameraPosition(pos); }
    void setMaxZoomIn(uint16_t zoom) { m_maxZoomIn = zoom; }
    void setMaxZoomOut(uint16_t zoom) { m_maxZoomOut = zoom; }
    void lockVisibleFloor(uint8_t floor) { m_mapView->lockFirstVisibleFloor(floor); }
    void unlockVisibleFloor() { m_mapView->unlockFirstVisibleFloor(); }
    void setVisibleDimension(const Size& dimension);
    void setFloorViewMode(MapView::FloorViewMode mode) { m_mapView->setFloorViewMode(mode); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    void setLimitVisibleDimension(bool limit);
    void setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
    void setKeepAspectRatio(bool enable);
    // Floats from scripts: NaN is taken as 0.
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const { return m_mapView->getShader(); }
    PainterShaderProgramPtr getNextShader() const { return m_mapView->getNextShader(); }
    bool isSwitchingShader() const { return m_mapView->isSwitchingShader(); }
    void setMinimumAmbientLight(float intensity);
    void setShadowFloorIntensity(float intensity);
    void setLimitVisibleRange(bool limit);
    void setDrawViewportEdge(bool enable);
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    bool isDrawingLights() const override;
    bool isLimitedVisibleDimension() const { return m_mapView->isLimitedVisibleDimension(); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    bool isInRange(const Position& pos) const { return m_mapView->isInRange(pos); }
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    MapView::FloorViewMode getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    Position getPosition(const Point& point) const { return m_mapView->getPosition(point); }
    TilePtr getTile(const Point& point) const { return m_mapView->getTopTile(m_mapView->getPosition(point)); }
    uint16_t getMaxZoomIn() const { return m_maxZoomIn; }
    uint16_t getMaxZoomOut() const { return m_maxZoomOut; }
    uint16_t getZoom() const { return m_zoom; }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const { return m_mapView->getSpectators(multiFloor); }
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const { return m_mapView->getSightSpectators(multiFloor); }
    void setCrosshairTexture(const std::string& path);
    void setDrawHighlightTarget(bool enable) { m_mapView->setDrawHighlightTarget(enable); }
    void setAntiAliasingMode(MapView::AntialiasingMode mode) { m_mapView->setAntiAliasingMode(mode); }
    void setFloorFading(uint16_t milliseconds) { m_mapView->setFloorFading(milliseconds); }
    void clearTiles() { m_mapView->clearForegroundTiles(); }

    const Rect& getMapRect() const { return m_mapRect; }
    const Rect& getScaledMapRect() const { return m_scaledMapRect; }
    float getAspectRatio() const { return m_aspectRatio; }

    // What the client object drives each frame.
    void updateMapViewRect() override { m_mapView->updateRect(m_scaledMapRect); }
    bool isVisibleTilesUpdateRequested() const override { return m_mapView->mustUpdateVisibleTiles(); }
    void updateVisibleTiles() override { m_mapView->updateVisibleTiles(); }
    bool isFadingFloors() const override { return m_mapView->isFadingFloors(); }
    bool isFadeDone() const override { return m_mapView->isFadeFinished(); }
    float getFirstVisibleFloorFadeLevel() const override { return m_mapView->getFadeLevel(m_mapView->getCachedFirstVisibleFloor()); }
    void finishFade() override { m_mapView->finishFade(); }
    MapViewPtr getMapView() const override { return m_mapView; }
    void updateAttachedWidgets() override;
    void drawMap(DrawPoolType pool) override { draw(pool); }
    bool mustRecordMap(DrawPoolType pool) override;

private:
    // Records a pool over the map whose sources the map view keeps.
    void recordOverlay(DrawPoolType pool, const std::function<void()>& fill);
    void updateMapRect();
    void updateVisibleDimension();

    MapViewPtr m_mapView;
    Rect m_mapRect{ 0, 0, 1, 1 };
    Rect m_scaledMapRect;
    float m_aspectRatio = 15.0f / 11.0f;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    uint16_t m_maxZoomIn = 3;
    uint16_t m_maxZoomOut = 513;
    uint16_t m_zoom = 11;
};
