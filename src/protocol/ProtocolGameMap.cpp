/*
 * Turns the server's map messages into changes on g_map. Each tile read yields a count of
 * positions to pass over; setFloorDescription applies it within one floor and setMapDescription
 * carries it through the floors of a view, while the handlers choose which area and floors to
 * read. They share the map's central position: step and floor-change messages may carry no
 * position and then start from it, so those handlers must leave it at the new centre. m_mapKnown
 * separates the first description, which also places the player, from later ones.
 */
#include "protocol/ProtocolGame.h"

#include <algorithm>

#include "assets/GameConfig.h"
#include "runtime/EventDispatcher.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/exception.h"

// The map as the server describes it: areas of tiles over the aware floors,
// the slices that come into view with a step, single tiles and things, moved
// creatures and the floor changes. Areas are signed: a corner left of or
// above the map's origin names positions the map refuses, never wrapped ones.

using namespace protocolgame;

namespace {

// A rectangle on the camera's floor, with x and y its smallest coordinates. Other floors are
// shifted from it by the offset given to setFloorDescription.
struct Area
{
    int x, y, width, height;
};

// The sides of the aware area, in tiles, as the 8-bit wire counts them.
int awareWidth(const AwareRange& range) { return (range.left + 1 + range.right) % 256; }
// The wrap shows at the edge: top 127 and bottom 128 make 256, which becomes 0, an area without
// rows for which no tile is read.
int awareHeight(const AwareRange& range) { return (range.top + 1 + range.bottom) % 256; }

// The aware area around a position.
Area awareArea(const Position& position)
{
    const AwareRange& range = g_map.getAwareRange();
    // With left 8 and right 9 around x 100, the area starts at 92, is 18 wide and ends at 109.
    return {position.x - range.left, position.y - range.top, awareWidth(range), awareHeight(range)};
}

} // namespace

// Walks the floor column by column, x outside and y inside, and must keep that order because the
// message names no positions. The skip left over at the end is returned so the caller can carry it
// into the next floor. The offset moves x and y alike, since a floor above or below the camera is
// seen shifted diagonally.
int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height;) {
            const Position position(x + offset + i, y + offset + j, static_cast<uint8_t>(z));
            if (skip == 0) {
                skip = setTileDescription(msg, position);
                ++j;
            } else {
                // The skipped positions of this column at once: an area of
                // few tiles costs its tiles, not its positions.
                const int run = std::min(skip, height - j);
                // With height 14 and a skip of 20 met at j 3, this cleans 11 positions, carries 9
                // into the next column and reads the next tile there at j 9.
                g_map.cleanTiles(position, run);
                skip -= run;
                j += run;
            }
        }
    }
    return skip;
}

// Below the sea floor this reads the floors within range of z, counting upwards; otherwise it
// reads from the sea floor to 0, whatever z is. With sea floor 7 and range 2, z 9 reads floors 7
// to 11 and z 5 reads 7 to 0.
void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    int start, end, step;
    if (z > seaFloor) {
        start = z - range;
        end = std::min<int>(z + range, g_gameConfig.getMapMaxZ());
        step = 1;
    } else {
        start = seaFloor;
        end = 0;
        step = -1;
    }
    // One count for the whole message: a run of skipped positions may cross from one floor into
    // the next, so it must not restart per floor.
    int skip = 0;
    // A camera floor beyond max-z (a hostile centre) gives an empty range.
    for (int nz = start; step > 0 ? nz <= end : nz >= end; nz += step)
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);
    settleWalkTimer();
}

// The first map area after a walk request answers it: the time between
// them is the walk latency the creatures' steps wait at least.
void ProtocolGame::settleWalkTimer() { g_game.measureWalkLatency(); }

// Gives the centre before the move. Without the feature nothing is read from the message, so the
// map's centre must already agree with the server's.
Position ProtocolGame::getMovePosition(const InputMessagePtr& msg, std::string_view parser)
{
    if (feature(Zan::GameMapMovePosition))
        return getPosition(msg, parser);
    // Before any map the centre is the invalid position, on floor 255.
    const Position centre = g_map.getCentralPosition();
    if (Map::isAboveHighestFloor(centre))
        throw stdext::exception(Map::aboveHighestFloorText(parser, centre));
    return centre;
}

// Callers take this before placeLocalPlayerAt, which may move the player. Without a player it is a
// default Position.
Position ProtocolGame::localPlayerOldPosition() const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    return player ? player->getLastPrewalkingPosition() : Position();
}

void ProtocolGame::placeLocalPlayerAt(const Position& position)
{
    // Until the map is known the message itself places the player, so a
    // tile holding it puts it there; later its tiles do.
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!m_mapKnown && player && player->getServerPosition() != position) {
        player->setPosition(position); // raises its position change
    }
    g_map.setCentralPosition(position);
}

// Comes after placeLocalPlayerAt, because setting m_mapKnown ends the placing of the player by
// messages. The first two events are queued on the dispatcher, while onTeleport is raised within
// this call.
void ProtocolGame::announceMapDescription(const Position& position, const Position& oldPosition)
{
    if (!m_mapKnown) {
        g_dispatcher.addEvent([] { raise("onMapKnown"); });
        m_mapKnown = true;
    }
    g_dispatcher.addEvent([] { raise("onMapDescription"); });
    raise("onTeleport", g_game.getLocalPlayer(), position, oldPosition);
}

void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseMapDescription");
    const Position oldPosition = localPlayerOldPosition();
    placeLocalPlayerAt(position);
    const Area area = awareArea(position);
    // The centre is already the new one while the tiles are read, and m_mapKnown changes only
    // after them.
    setMapDescription(msg, area.x, area.y, position.z, area.width, area.height);
    announceMapDescription(position, oldPosition);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseFloorDescription");
    const uint8_t floor = msg->getU8();
    if (const Position described(position.x, position.y, floor); Map::isAboveHighestFloor(described))
        throw stdext::exception(Map::aboveHighestFloorText("ProtocolGame::parseFloorDescription", described));
    // Only the camera's own floor moves the centre and is announced; other floors just fill in
    // their tiles.
    if (floor == position.z) {
        const Position oldPosition = localPlayerOldPosition();
        placeLocalPlayerAt(position);
        announceMapDescription(position, oldPosition);
    }
    const Area area = awareArea(position);
    // The floor stands alone in its message, so the skip starts at 0 and the remainder is dropped.
    setFloorDescription(msg, area.x, area.y, floor, area.width, area.height, position.z - floor, 0);
    settleWalkTimer();
}

// dx and dy give the step, and the position is the centre before it. With y 100 and top 6, a step
// north reads row 93, which is the top row of the area around the new centre at y 99.
void ProtocolGame::parseMapSlice(const InputMessagePtr& msg, int dx, int dy)
{
    const Position position = getMovePosition(msg, "ProtocolGame::parseMapSlice");
    const AwareRange& range = g_map.getAwareRange();
    const int width = awareWidth(range);
    const int height = awareHeight(range);
    // The new row or column: just outside the aware area on the side of the
    // step.
    Area area{position.x - range.left, position.y - range.top, width, height};
    if (dy < 0) {
        area = {position.x - range.left, position.y - 1 - range.top, width, 1};
    } else if (dx > 0) {
        area = {position.x + 1 + range.right, position.y - range.top, 1, height};
    } else if (dy > 0) {
        area = {position.x - range.left, position.y + 1 + range.bottom, width, 1};
    } else if (dx < 0) {
        area = {position.x - 1 - range.left, position.y - range.top, 1, height};
    }
    setMapDescription(msg, area.x, area.y, position.z, area.width, area.height);
    // Set after the slice is read, so that a following step without a position of its own starts
    // from here.
    g_map.setCentralPosition(Position(position.x + dx, position.y + dy, position.z));
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseUpdateTile");
    // The returned skip count is ignored, as the message describes a single tile.
    setTileDescription(msg, position);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseTileAddThing");
    // Older clients get no stack position in the message. The signed 16-bit type holds both -1 and
    // the byte's 0 to 255.
    const int16_t stackPos = clientVersion() >= 841 ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    g_map.addThing(thing, position, stackPos);
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the check for a missing thing: the fields must be consumed in full, or the next
    // message would start in the middle of this one.
    const ThingPtr newThing = getThing(msg);
    if (!thing) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    // Place and stack position are taken while the old thing is still on the map, so the new one
    // can go exactly there.
    const Position position = thing->getPosition();
    const int16_t stackPos = static_cast<int16_t>(thing->getStackPos());
    if (!g_map.removeThing(thing)) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(newThing, position, stackPos);
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    // A failure is only logged; the fields are already read, so the messages after this one still
    // parse.
    if (!g_map.removeThing(thing))
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read even when no creature was found, to leave the message at its end.
    const Position newPosition = getPosition(msg, "ProtocolGame::parseCreatureMove");
    if (!thing || !thing->isCreature()) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Set before the creature is added again, so the flag already holds when the map receives it.
    // The same object goes back, keeping its state.
    creature->setAppearAsWalk(true);
    g_map.addThing(creature, newPosition, -1);
}

// Reads only the floors that come into view and counts their offsets from the old floor. From one
// floor above the surface to the next nothing is read, as setMapDescription gave all those floors.
void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position position = getMovePosition(msg, "ProtocolGame::parseFloorChangeUp");
    if (position.z == 0)
        throw stdext::exception("ProtocolGame::parseFloorChangeUp: position %d %d %d has no floor above it", position.x,
                                position.y, int(position.z));
    const Area area = awareArea(position);
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int z = position.z - 1;
    // Coming up to the surface opens the floors above it. With sea floor 7 and range 2, floor 8
    // already showed 6 to 10, so 5 to 0 are read, starting at offset 3.
    if (z == seaFloor) {
        int skip = 0;
        for (int nz = seaFloor - range; nz >= 0; --nz)
            skip = setFloorDescription(msg, area.x, area.y, nz, area.width, area.height, 8 - nz, skip);
    } else if (z > seaFloor) {
        // One new floor at the upper edge: from 10 to 9 with range 2 it is floor 7, three above
        // the old one, hence the 3.
        setFloorDescription(msg, area.x, area.y, z - range, area.width, area.height, 3, 0);
    }
    // One up means one more in x and y. This cancels the change in floor offset, so the area
    // covered on each floor stays the same.
    const Position centre(position.x + 1, position.y + 1, static_cast<uint8_t>(z));
    g_map.setCentralPosition(centre);
    raise("onTeleport", g_game.getLocalPlayer(), centre, Position(position.x, position.y, static_cast<uint8_t>(z)));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position position = getMovePosition(msg, "ProtocolGame::parseFloorChangeDown");
    if (const Position below(position.x - 1, position.y - 1, uint8_t(position.z + 1)); position.z >= g_gameConfig.getMapMaxZ())
        throw stdext::exception(Map::aboveHighestFloorText("ProtocolGame::parseFloorChangeDown", below));
    const Area area = awareArea(position);
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int z = position.z + 1;
    // Going underground reads the new floor and the range below it: from 7 to 8 with range 2,
    // floors 8 to 10 at offsets -1 to -3.
    if (z == g_gameConfig.getMapUndergroundFloor()) {
        int skip = 0;
        for (int nz = z; nz <= z + range; ++nz)
            skip = setFloorDescription(msg, area.x, area.y, nz, area.width, area.height, position.z - nz, skip);
    } else if (z > g_gameConfig.getMapUndergroundFloor() && z < g_gameConfig.getMapMaxZ() - 1) {
        setFloorDescription(msg, area.x, area.y, z + range, area.width, area.height, -3, 0);
    }
    // The reverse of the shift in parseFloorChangeUp, keeping the area on each floor in place.
    const Position centre(position.x - 1, position.y - 1, static_cast<uint8_t>(z));
    g_map.setCentralPosition(centre);
    raise("onTeleport", g_game.getLocalPlayer(), centre, Position(position.x, position.y, static_cast<uint8_t>(z)));
}
