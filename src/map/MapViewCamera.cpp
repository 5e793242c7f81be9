// The camera of a map view: the creature it follows or the fixed position.

#include "map/Map.h"
#include "map/MapView.h"

Position MapView::getCameraPosition() const { return m_customCameraPosition; }

void MapView::followCreature(const CreaturePtr& creature)
{
    if (!creature)
        setCameraPosition(g_map.getCentralPosition());
}

void MapView::setCameraPosition(const Position& pos)
{
    m_follow = false;
    m_customCameraPosition = pos;
    m_followingCreature.reset();
    m_mustUpdateVisibleTiles = true;
}

void MapView::updateViewport() {}

Point MapView::followedWalkOffset() const { return Point(); }
