/*
 * Stands in for the game's map widget where a test needs to see what is asked of it and in which
 * order. Commands append a line to one shared log, while queries answer from public fields that
 * the test sets and leave no trace in the log. Finishing a fade raises the request for visible
 * tiles and updating the tiles lowers it, so a caller that polls can go through the whole
 * sequence.
 */
#pragma once

#include <string>
#include <vector>

#include "game/GameMapWidget.h"
#include "graphics/DrawPool.h"
#include "ui/UIWidget.h"

namespace gametest {

// A game map widget that writes down what the client object asks of it, with
// the view's state set by the test.
class StandInMapWidget : public UIWidget, public GameMapWidget
{
public:
    std::vector<std::string> calls;
    bool visibleTilesRequested = false;
    bool fading = false;
    bool fadeDone = false;
    float fadeLevel = 0.0f;
    bool drawingLights = false;
    MapViewPtr mapView;

    void updateMapViewRect() override { calls.push_back("rect"); }
    bool isVisibleTilesUpdateRequested() const override { return visibleTilesRequested; }
    void updateVisibleTiles() override
    {
        calls.push_back("tiles");
        visibleTilesRequested = false;
    }
    bool isFadingFloors() const override { return fading; }
    bool isFadeDone() const override { return fadeDone; }
    float getFirstVisibleFloorFadeLevel() const override { return fadeLevel; }
    void finishFade() override
    {
        calls.push_back("fade done");
        visibleTilesRequested = true;
        fadeDone = true;
    }
    MapViewPtr getMapView() const override { return mapView; }
    void updateAttachedWidgets() override { calls.push_back("attached"); }
    // The pool's number is part of the entry, so the order of the layers can be checked.
    void drawMap(DrawPoolType pool) override { calls.push_back("draw " + std::to_string(static_cast<int>(pool))); }
    bool mustRecordMap(DrawPoolType) override { return true; }
    bool isDrawingLights() const override { return drawingLights; }
};

} // namespace gametest
