#pragma once

#include "map/Minimap.h"

// How the path searches read a position the minimap remembers, outside the
// area the map holds tiles for: one reading for the direct search, the path
// map and the automatic walk's search, so that they agree on what a record
// says and on what stepping onto it costs.
namespace pathsearch {

// What a minimap record tells a search.
struct RememberedPosition
{
    // The client saw the position, or the record marks it as blocking.
    bool known = false;
    // The position was seen.
    bool seen = false;
    bool pathable = true;
    bool walkable = true;
    // The cost of stepping onto it: its ground speed, which the record keeps
    // in tenths.
    float speed = 100;
};

inline RememberedPosition readRemembered(const MinimapTile& record)
{
    RememberedPosition position;
    position.known = (record.flags & (MinimapTileSeen | MinimapTileBlocksPath | MinimapTileBlocksWalk)) != 0;
    position.seen = record.hasFlag(MinimapTileSeen);
    position.pathable = !record.hasFlag(MinimapTileBlocksPath);
    position.walkable = !record.hasFlag(MinimapTileBlocksWalk);
    position.speed = float(record.speed) * 10;
    return position;
}

} // namespace pathsearch
