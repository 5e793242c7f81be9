#pragma once

#include <cstdint>

#include "game/declarations.h"

enum class DrawPoolType : uint8_t;

// What the client object drives of the game map widget (the widget with the
// id "gameMapPanel") each frame: its map view's refresh before the pools are
// recorded, the recording of each map pool, and whether it draws lights. The
// map widget class implements it beside UIWidget, so the client finds it by
// id in the widget tree.
//
// Threads: the refresh runs on the draw thread; drawMap and isDrawingLights
// also run in the draw thread's pool tasks (pool 2 in one, pools 1 and 3 in
// another) while the draw thread records pool 0.
class GameMapWidget
{
public:
    // The view takes the widget's map rectangle.
    virtual void updateMapViewRect() = 0;
    // The view's request to rebuild its visible tiles, and the rebuild.
    virtual bool isVisibleTilesUpdateRequested() const = 0;
    virtual void updateVisibleTiles() = 0;
    // Floors fading in and out: the view's floor view mode is fading with a
    // fade time that is not 0.
    virtual bool isFadingFloors() const = 0;
    virtual bool isFadeDone() const = 0;
    virtual float getFirstVisibleFloorFadeLevel() const = 0;
    // The fade has ended: requests the visible-tiles rebuild and marks the
    // fade done, so that this happens once per fade.
    virtual void finishFade() = 0;
    // The widget's map view: tiles register their texts with it.
    virtual MapViewPtr getMapView() const = 0;
    // Places the widgets attached to tiles and things over their owners.
    virtual void updateAttachedWidgets() = 0;

    // Records the widget's map content of one pool.
    virtual void drawMap(DrawPoolType pool) = 0;
    // Whether the pool's next recording may show something new (draw
    // thread, before the pass's pool tasks).
    virtual bool mustRecordMap(DrawPoolType pool) = 0;
    // The view draws lights and its light view is dark.
    virtual bool isDrawingLights() const = 0;

protected:
    ~GameMapWidget() = default;
};
