#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/declarations.h"
#include "lua/LuaObject.h"
#include "map/Map.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"

// What a map view hands to the draw routines of tiles, creatures and things.
struct MapDrawInfo
{
    // The map frame buffer's target on the screen, and the part of the frame
    // buffer shown there; drawOffset is the top-left of srcRect.
    Rect rect;
    Rect srcRect;
    Point drawOffset;
    float horizontalStretchFactor = 1.0f;
    float verticalStretchFactor = 1.0f;
    float scaleFactor = 1.0f;
    Position camera;
    AwareRange awareRange;

    // Whether the position lies on the camera floor inside the drawn range.
    bool isInRange(const Position& pos) const;
};

// The camera onto the game map that one map widget owns: which part of the
// world is shown, which tile the mouse highlights, and the requests that map
// changes raise for its next frame.
//
// Threads: the draw thread (the game-logic thread while the main loop runs);
// foregroundTiles is also read by the text layer's recording, under the
// mutex of that draw pool.
class MapView : public LuaObject
{
public:
    // How the floors above the camera are shown. Scripts pass it as a 32-bit
    // number, so a mode read back is the one they stored.
    enum class FloorViewMode : uint32_t
    {
        Normal = 0,
        Fading = 1,
        Locked = 2,
        Always = 3,
        AlwaysWithTransparency = 4,
    };
    // How the map's frame buffer is filtered: any mode but None smooths it,
    // SmoothDoubled also draws the map at twice the scale.
    enum class AntialiasingMode : uint8_t
    {
        None = 0,
        Smooth = 1,
        SmoothDoubled = 2,
    };

    MapView();
    ~MapView() override;

    // The camera: the followed creature's position while it is followed,
    // else the fixed camera position.
    Position getCameraPosition() const;
    // A creature starts being followed; an empty pointer fixes the camera
    // where the followed creature (or, with none, the map's centre) stands.
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& pos);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }

    // While following, the viewport of the creature's walking direction.
    void updateViewport();
    const AwareRange& getViewport() const { return m_viewport; }

    // The tile under the mouse: selected while the highlight is drawn.
    void updateHighlightTile(const Position& mousePos);
    void clearHighlightTile();
    // Forgets the highlighted tile without unselecting it.
    void forgetHighlightTile() { m_lastHighlightTile.reset(); }
    const TilePtr& getLastHighlightTile() const { return m_lastHighlightTile; }
    void setDrawHighlightTarget(bool enable) { m_drawHighlightTarget = enable; }
    bool isDrawingHighlightTarget() const { return m_drawHighlightTarget; }
    // The top-most tile the viewer sees at a position.
    TilePtr getTopTile(Position pos) const;

    // The Shift key state the map's input listener keeps.
    void setShiftPressed(bool pressed) { m_shiftPressed = pressed; }
    bool isShiftPressed() const { return m_shiftPressed; }
    const Position& getMousePosition() const { return m_mousePosition; }

    // Tiles whose texts the view draws over the map.
    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    void clearForegroundTiles();
    std::vector<TilePtr> getForegroundTiles() const;

    // Requests for the next frame, raised by the map and the creatures.
    void requestVisibleTilesUpdate() { m_mustUpdateVisibleTiles = true; }
    void requestRectRefresh() { m_mustRefreshRect = true; }
    void requestCoveredCacheReset() { m_resetCoveredCache = true; }
    bool mustUpdateVisibleTiles() const { return m_mustUpdateVisibleTiles; }
    bool mustRefreshRect() const { return m_mustRefreshRect; }
    bool mustResetCoveredCache() const { return m_resetCoveredCache; }

    // The tiles shown (both odd, at least 3), and the geometry they give.
    void setVisibleDimension(const Size& dimension);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    // Each frame: the widget's map rectangle on the screen.
    void updateRect(const Rect& target);
    // The map position under a point of the window; invalid outside.
    Position getPosition(const Point& point) const;
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }

    uint16_t getTileSize() const { return m_tileSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    const MapDrawInfo& getDrawInfo() const { return m_drawInfo; }

private:
    void updateGeometry(const Size& dimension);
    // The part of the frame buffer shown in a target of this size.
    Rect calcFramebufferSource(const Size& targetSize) const;
    // The followed creature's walk offset in frame-buffer pixels.
    Point followedWalkOffset() const;

    uint16_t m_tileSize = 0;
    Size m_visibleDimension;
    Size m_drawDimension;
    Size m_frameBufferSize;
    Rect m_rectDimension;
    Point m_moveOffset;
    Point m_virtualCenterOffset;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    std::array<AwareRange, 9> m_viewportByDirection{};
    AwareRange m_viewport;
    uint8_t m_cachedFirstVisibleFloor = 0;
    uint8_t m_floorMax = 0;
    FloorViewMode m_floorViewMode = FloorViewMode::Normal;
    bool m_mustUpdateVisibleTiles = true;
    bool m_mustRefreshRect = true;
    bool m_resetCoveredCache = true;
    bool m_follow = true;
    bool m_drawHighlightTarget = false;
    bool m_shiftPressed = false;
    bool m_limitVisibleDimension = true;
    bool m_drawViewportEdge = false;
    bool m_drawingViewportEdge = false;
    bool m_multithreaded = false;
    uint8_t m_antiAliasingMode = 0;
    std::vector<TilePtr> m_foregroundTiles;
    CreaturePtr m_followingCreature;
    MapDrawInfo m_drawInfo;
    TilePtr m_lastHighlightTile;
};
