#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/declarations.h"
#include "graphics/DrawPool.h"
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
    bool operator==(const MapDrawInfo&) const = default;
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
    void setMousePosition(const Position& pos) { m_mousePosition = pos; }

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

    bool isLimitedVisibleDimension() const { return m_limitVisibleDimension; }
    void setDrawViewportEdge(bool enable) { m_drawViewportEdge = enable; }
    bool isDrawingViewportEdge() const { return m_drawingViewportEdge; }
    // Forgets the visible dimension, so the next one is taken as new; the
    // geometry stays that of the dimension given back when none is taken.
    void resetVisibleDimension() { m_visibleDimension = Size(0, 0); }
    void restoreVisibleDimension(const Size& dimension) { m_visibleDimension = dimension; }
    // Moves a fixed camera by pixels: whole sprites move the camera tile.
    void move(int dx, int dy);
    const Point& getMoveOffset() const { return m_moveOffset; }

    uint16_t getTileSize() const { return m_tileSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    const MapDrawInfo& getDrawInfo() const { return m_drawInfo; }
    const Rect& getRectDimension() const { return m_rectDimension; }
    bool isMultithreaded() const { return m_multithreaded; }
    // Whether the rebuild runs on the thread pool; the geometry chooses it,
    // the benchmarks and checks compare both ways of one view.
    void setMultithreaded(bool enable) { m_multithreaded = enable; }

    // How the first visible floor moved at the last rebuild, which the fades
    // show: not at all or by a jump, which fades nothing; up, so floors
    // above appear; or down, so floors disappear.
    enum class FloorFade : uint32_t
    {
        None = 0,
        Appearing = 1,
        Disappearing = 2,
    };

    // Floors: which ones are drawn, and how those above the camera show.
    void lockFirstVisibleFloor(uint8_t floor);
    void unlockFirstVisibleFloor();
    uint8_t getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    void setFloorViewMode(FloorViewMode mode);
    FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    void setFloorFading(uint16_t milliseconds) { m_floorFading = milliseconds; }
    uint16_t getFloorFading() const { return m_floorFading; }
    uint8_t getCachedFirstVisibleFloor() const { return uint8_t(m_cachedFirstVisibleFloor); }
    uint8_t getCachedLastVisibleFloor() const { return uint8_t(m_cachedLastVisibleFloor); }
    uint8_t getFloorMin() const { return uint8_t(m_floorMin); }
    uint8_t getFloorMax() const { return uint8_t(m_floorMax); }
    FloorFade getFadeState() const { return m_fadeState; }
    // The opacity of a floor while floors fade in and out; 1 otherwise.
    float getFadeLevel(uint8_t z) const;
    bool isFadingFloors() const { return m_floorViewMode == FloorViewMode::Fading && m_floorFading != 0; }
    bool isFadeFinished() const { return m_fadeFinished; }
    // The first visible floor has faded in: one more rebuild, once a fade.
    void finishFade()
    {
        m_fadeFinished = true;
        m_mustUpdateVisibleTiles = true;
    }

    // Rebuilds the per-floor lists of tiles to draw around the camera.
    void updateVisibleTiles();
    const std::vector<TilePtr>& getVisibleTiles(uint8_t z) const { return m_floors.at(z).visibleTiles; }
    const std::vector<TilePtr>& getShadeTiles(uint8_t z) const { return m_floors.at(z).shadeTiles; }
    // A tile's pixel position in the map frame buffer.
    Point transformPositionTo2D(const Position& position) const;
    // Whether a position lies inside the drawn range around the camera.
    bool isInRange(const Position& pos) const;
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;

    // The map pool's recording of this view. A frame that finds everything
    // the last recording was made from as it was (the map's picture, this
    // view's camera, geometry, floors and crosshair) and no animation's next
    // phase come records nothing: the pool shows the last recording on.
    // Draw thread: the first before a recording, the second once it is made,
    // with the earliest time its picture changes by itself.
    bool isPictureUnchanged(int64_t now) const;
    void notePictureRecorded(int64_t nextChange);
    // Where the view puts the floors it draws, which both the map's and
    // the overlay's recordings are made from.
    struct FloorPlacement
    {
        Point virtualCenterOffset;
        uint16_t tileSize = 0;
        int floorMin = 0;
        int floorMax = 0;
        int firstVisibleFloor = 0;
        FloorViewMode floorViewMode = FloorViewMode::Normal;

        bool operator==(const FloorPlacement&) const = default;
    };
    FloorPlacement floorPlacement() const;
    // What a recording of a pool over the map (the creature information,
    // the texts) is made from, beside the things the map's picture and
    // overlay versions stand for: this view's camera and geometry, what it
    // draws of the creatures and the scales of the information and texts.
    struct OverlaySources
    {
        uint64_t mapVersion = 0;
        uint64_t overlayVersion = 0;
        MapDrawInfo drawInfo;
        FloorPlacement floors;
        bool drawNames = false;
        bool drawHealthBars = false;
        bool drawManaBar = false;
        float informationScale = 0.0f;
        float staticTextScale = 0.0f;
        float animatedTextScale = 0.0f;
        Rect textRect;

        bool operator==(const OverlaySources&) const = default;
    };
    // The recordings of the creature-information and text pools, as the
    // map's: a pass that finds what the pool's last recording was made from
    // as it was, and no change of its own come (a rising text's next
    // frame), records nothing. textRect is the rectangle the texts are kept
    // in. Draw thread, or the pool's task: the sources are taken before a
    // recording and noted once it is made, with its next change.
    OverlaySources overlaySources(const Rect& textRect) const;
    bool isOverlayUnchanged(DrawPoolType pool, const Rect& textRect, int64_t now) const;
    // Why the pool's next recording may differ from its last: nothing, what
    // it is made from (the map's recording of the same pass shows that
    // change too), or only the time its last recording asked to be made
    // again at.
    enum class OverlayChange : uint8_t { None, Sources, Time };
    OverlayChange overlayChange(DrawPoolType pool, const Rect& textRect, int64_t now) const;
    void noteOverlayRecorded(DrawPoolType pool, const OverlaySources& sources, int64_t nextChange);
    // The light pool's recording, as the map's: made from what the map's is
    // made from, the global light and the light map's size; a pass that
    // finds them as they were and no change of the light's own come records
    // nothing. Taken before the recording, noted once it is made.
    struct LightSources;
    LightSources lightSources() const;
    bool isLightUnchanged(int64_t now) const;
    void noteLightRecorded(const LightSources& sources, int64_t nextChange);
    // Each frame before the map is recorded (or not): a mouse that left the
    // map takes the highlight away.
    void forgetHighlightOutsideTheMap();

    // The drawing passes of the map pools.
    void drawFloor();
    void registerEvents();
    void drawCreatureInformation();
    void drawLights();
    void drawText(const Rect& parentRect);

    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool enable) { m_drawManaBar = enable; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawLights(bool enable);
    bool isDrawingLights() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    void setShadowFloorIntensity(float intensity);
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    // Recomputes the global light from the world light and the camera floor.
    void updateLight();
    LightView* getLightView() const { return m_lightView.get(); }
    // Resizes the light map to the drawn area (at least the map's aware area).
    void resizeLightView();

    // The program the map frame buffer is composited with, and the one that
    // waits while the current one fades out.
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    const PainterShaderProgramPtr& getNextShader() const { return m_nextShader; }
    bool isSwitchingShader() const { return !m_shaderSwitchDone; }
    // The opacity the compositing hook gives the painter now (main thread).
    float computeShaderOpacity();
    // Whether compositing the map involves a program or a shader switch
    // (main thread).
    bool shadesComposite() const { return m_shader || m_nextShader || !m_shaderSwitchDone; }
    // The same, as the recording thread last may see it: set on the main
    // thread with every change of it, before the map is repainted for it.
    bool mayShadeComposite() const { return m_compositeShaded.load(std::memory_order_acquire); }
    void setAntiAliasingMode(AntialiasingMode mode);
    AntialiasingMode getAntiAliasingMode() const { return AntialiasingMode(m_antiAliasingMode); }
    void setCrosshairTexture(const TexturePtr& texture) { m_crosshairTexture = texture; }
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }

private:
    struct FloorViewData
    {
        std::vector<TilePtr> visibleTiles;
        std::vector<TilePtr> shadeTiles;
        // The visible tiles with a lying corpse, which covers neighbours once
        // every tile was collected.
        std::vector<TilePtr> corpseTiles;
        int64_t fadeStartTime = 0;

        void clearLists()
        {
            visibleTiles.clear();
            shadeTiles.clear();
            corpseTiles.clear();
        }
    };
    // What one range of diagonals found: its lists and the floors it filled.
    struct ChunkResult
    {
        std::vector<FloorViewData> floors;
        std::bitset<256> filledFloors;
    };

    void updateGeometry(const Size& dimension);
    int calcFirstVisibleFloor(bool checkLimitsFloorsView) const;
    int calcLastVisibleFloor() const;
    // The steps of updateVisibleTiles; firstFloor is the highest floor whose
    // tiles are gathered.

    // Empties the lists of the floors the last rebuild filled.
    void clearFilledFloors();
    // For a camera above the highest floor: no floor has content.
    void showNoFloor(const Position& camera);
    // The first and last visible floor for the camera; returns firstFloor.
    int updateSeenFloors(const Position& camera);
    // Starts the fades of the floors that appear or disappear since the
    // first visible floor was oldFirst, or ends every fade after a jump.
    void startFloorFades(const Position& camera, int oldFirst, int firstFloor);
    // The diagonals of the drawn area, the pieces the gathering is split in.
    int drawnDiagonals() const { return m_drawDimension.width() + m_drawDimension.height() - 1; }
    void gatherTilesOnThisThread(int firstFloor, bool checkCovered);
    void gatherTilesOnThreadPool(int firstFloor, bool checkCovered);
    // Collects the tiles of the diagonals [start, end) into floors.
    void collectVisibleTiles(int start, int end, int firstFloor, bool checkCovered, ChunkResult& out);
    // Moves the chunks' lists into the view's, in the chunks' order.
    void mergeChunks();
    void mergeFloorRange(const std::bitset<256>& filledFloors);
    void markCorpseCoveredNeighbours(int firstFloor);
    // What a recording of the map pool is made from, beside the things the
    // map's picture version stands for.
    struct PictureSources
    {
        uint64_t mapVersion = 0;
        uint64_t visibleTilesVersion = 0;
        Position camera;
        Rect rect;
        Rect srcRect;
        Point drawOffset;
        float scaleFactor = 0.0f;
        AwareRange viewport;
        FloorPlacement floors;
        float shadowFloorIntensity = 0.0f;
        bool drawingViewportEdge = false;
        const Texture* crosshair = nullptr;
        Position mousePosition;
        bool mouseOverMap = false;

        bool operator==(const PictureSources&) const = default;
    };
    PictureSources pictureSources() const;
    bool isMouseOverMap() const;
public:
    struct LightSources
    {
        PictureSources picture;
        uint32_t globalColor = 0;
        bool dark = false;
        Size mapSize;
        uint16_t lightTileSize = 0;

        bool operator==(const LightSources&) const = default;
    };

private:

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
    uint8_t m_lockedFirstVisibleFloor = 255;
    // The floors of the last rebuild, each within 0 .. max-z (floorMin one
    // above when no floor got content), kept as plain ints so that no loop
    // over them can wrap whatever floor a camera names.
    int m_cachedFirstVisibleFloor = 0;
    int m_cachedLastVisibleFloor = 0;
    int m_floorMin = 0;
    int m_floorMax = 0;
    uint16_t m_floorFading = 500;
    FloorFade m_fadeState = FloorFade::None;
    bool m_fadeFinished = false;
    float m_minimumAmbientLight = 0.0f;
    float m_fadeInTime = 0.0f;
    float m_fadeOutTime = 0.0f;
    float m_shadowFloorIntensity = 0.0f;
    bool m_drawHealthBars = true;
    bool m_drawManaBar = true;
    bool m_drawNames = true;
    bool m_drawLights = true;
    bool m_shaderSwitchDone = true;
    std::atomic<bool> m_compositeShaded{false};
    int64_t m_shaderSwitchStart = 0;
    Position m_shaderCameraPosition;
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    TexturePtr m_crosshairTexture;
    std::unique_ptr<LightView> m_lightView;
    std::vector<FloorViewData> m_floors;
    std::vector<ChunkResult> m_chunks;
    unsigned m_threadCount = 0;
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
    // Counts the rebuilds of the visible tiles.
    uint64_t m_visibleTilesVersion = 0;
    // What a pool's last recording was made from, and when its picture
    // changes by itself; none before the first. The next recording may be
    // skipped before that time while its sources (taken only then) are the
    // same.
    template <typename Sources>
    struct RecordedFrom
    {
        std::optional<Sources> sources;
        int64_t nextChange = 0;

        template <typename Current>
        bool unchanged(int64_t now, const Current& current) const
        {
            return sources && now < nextChange && *sources == current();
        }
        template <typename Current>
        bool sameSources(const Current& current) const
        {
            return sources && *sources == current();
        }
        void note(const Sources& from, int64_t next)
        {
            sources = from;
            nextChange = next;
        }
    };
    RecordedFrom<PictureSources> m_recordedPicture;
    // The creature information's and the texts'.
    std::array<RecordedFrom<OverlaySources>, 2> m_overlayRecords;
    RecordedFrom<LightSources> m_recordedLight;
    static size_t overlayIndex(DrawPoolType pool) { return pool == DrawPoolType::CREATURE_INFORMATION ? 0 : 1; }
};
