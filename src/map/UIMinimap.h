#pragma once

#include <cstdint>

#include "stdext/Position.h"
#include "game/declarations.h"
#include "ui/UIWidget.h"

// Shows the minimap (g_minimap) centred on a camera position at a scale of 2
// to the power of its zoom, converts between map positions and screen points,
// and pins other widgets to map positions through its own map anchor layout,
// made on its first draw. Raises "onZoomChange" and "onCameraPositionChange"
// on its Lua table.
//
// Lua thread only, like every widget; drawSelf runs in the user-interface
// recording while that thread waits.
class UIMinimap : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

    // True without a change for the current zoom; false outside the limits.
    bool setZoom(int8_t zoom);
    // One step in 8-bit arithmetic, then the limits of setZoom.
    bool zoomIn() { return setZoom(int8_t(m_zoom + 1)); }
    bool zoomOut() { return setZoom(int8_t(m_zoom - 1)); }
    // The limits; neither changes the current zoom, nor is checked against
    // the other.
    void setMixZoom(int8_t minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int8_t maxZoom) { m_maxZoom = maxZoom; }
    void setCameraPosition(const Position& position);
    // The camera one floor up or down, within 0 .. the configuration's max-z.
    bool floorUp();
    bool floorDown();

    // The screen centre of the position's tile; (-1, -1) when the padding rect
    // is empty or the position lies on another floor than the camera.
    Point getTilePoint(const Position& position) const;
    // The position under a screen point, on the camera's floor; the invalid
    // position when the padding rect is empty.
    Position getTilePosition(const Point& point) const;
    // The square a sprite of the position's tile covers, around its tile
    // point; empty when the padding rect is empty or the floors differ.
    Rect getTileRect(const Position& position) const;

    // Pin a widget's edges to a position's tile rect, through the map anchor
    // layout the first draw makes (or the anchor layout a child gave the
    // widget before); nothing while the widget has no layout, nor for a null
    // widget.
    void anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                        Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);

    const Position& getCameraPosition() const { return m_cameraPosition; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    float getScale() const { return m_scale; }

    // 2 to the power of the zoom, the shift count taken modulo 32.
    static float scaleOf(int8_t zoom);

private:
    Position m_cameraPosition;
    float m_scale = 1.0f;
    int8_t m_zoom = 0;
    int8_t m_minZoom = -5;
    int8_t m_maxZoom = 5;
};
