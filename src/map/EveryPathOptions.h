#pragma once

#include <map>
#include <string>

#include "stdext/Position.h"

// The option table of the path map, read from the scripts' string table. A
// boolean option is on when its key is present with a value other than "0"
// and "". "destination" is "x,y,z" and "maxDistanceFrom" "x,y,z,d"; another
// count of pieces leaves the option unset, a piece that is not an integer
// raises stdext::cast_exception.
struct EveryPathOptions
{
    bool ignoreLastCreature = false;
    bool ignoreCreatures = false;
    bool ignoreNonPathable = false;
    bool ignoreNonWalkable = false;
    bool ignoreStairs = false;
    bool ignoreCost = false;
    bool allowUnseen = false;
    bool allowOnlyVisibleTiles = false;
    // "marginMin" or "marginMax" present, whatever its value.
    bool margin = false;
    Position destination;
    Position maxDistanceFrom;
    int maxDistance = 0;

    static EveryPathOptions parse(const std::map<std::string, std::string>& options);
};
