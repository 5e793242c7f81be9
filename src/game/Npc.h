#pragma once

#include "game/Creature.h"

// A creature the server plays for trade and talk. It adds nothing but its
// type test.
class Npc : public Creature
{
public:
    bool isNpc() const override { return true; }
};
