// The camera of a map view: the creature it follows or the fixed position.

#include <algorithm>

#include "game/Creature.h"
#include "map/Map.h"
#include "map/MapView.h"

// Following and fixed camera are two states: followCreature and setCameraPosition switch between
// them, keep the creature's own following flag in step and request a tile rebuild. The position is
// read afresh on each call, so a followed creature's steps need no update here.
Position MapView::getCameraPosition() const
{
    if (isFollowingCreature())
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    if (!creature) {
        Position last = m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition();
        // The camera stays where the creature was, unless that lies above
        // the map: then there is none.
        if (Map::isAboveHighestFloor(last))
            last = Position();
        setCameraPosition(last);
        return;
    }
    // The old creature must lose its flag before the pointer to it is overwritten.
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    m_followingCreature->setCameraFollowing(true);
    m_lastCameraPosition = Position();
    m_follow = true;
    m_mustUpdateVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& pos)
{
    // A refused position returns before any state changes, so a followed creature stays followed.
    if (Map::refusesCameraPosition("MapView::setCameraPosition", pos))
        return;
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    m_customCameraPosition = pos;
    m_followingCreature.reset();
    m_mustUpdateVisibleTiles = true;
}

void MapView::updateViewport()
{
    if (!isFollowingCreature())
        return;
    const Zan::Direction direction = m_followingCreature->isWalking() ? m_followingCreature->getLastStepDirection() : Zan::InvalidDirection;
    // A standing creature takes the InvalidDirection entry; the min also caps larger values there.
    m_viewport = m_viewportByDirection[std::min<size_t>(direction, Zan::InvalidDirection)];
}


Point MapView::followedWalkOffset() const
{
    const Point walk = m_followingCreature->getWalkOffset();
    // Needs a followed creature. The cast truncates toward zero: -15 at scale 0.5 gives -7.
    return Point(int(float(walk.x) * m_drawInfo.scaleFactor), int(float(walk.y) * m_drawInfo.scaleFactor));
}
