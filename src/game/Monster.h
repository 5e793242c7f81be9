#pragma once

#include "game/Creature.h"

// A creature the server plays to fight, summons included. It adds nothing
// but its type test.
class Monster : public Creature
{
public:
    bool isMonster() const override { return true; }
};
