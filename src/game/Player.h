#pragma once

#include "game/Creature.h"

// A creature that is another player's character (and, as its base, the
// local player's). It adds nothing but its type test.
class Player : public Creature
{
public:
    bool isPlayer() const override { return true; }
};
