#pragma once

#include <cstdint>

#include "game/Thing.h"

// A shot flying from one position to another: drawn along its path for its
// flight time, then taken off the map by its own scheduled event.
//
// Threads: as every thing, the draw thread.
class Missile : public Thing
{
public:
    Missile() { m_placement = { true, DrawOrder::FIFTH }; }
    ~Missile() override = default;

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // An id from 1 to below the missile type count, else 0.
    void setId(uint32_t id) override;
    bool isMissile() const override { return true; }
    const ThingTypePtr& getThingType() const override { return typeOf(m_clientId, ThingCategoryMissile); }

    // Starts the flight: the missile stands at from, points toward to, and
    // leaves the map when it arrives (at once for a path of length 0).
    void setPath(const Position& fromPosition, const Position& toPosition);
    // The direction and the sprite pattern of the 3x3 grid it picks.
    void setDirection(Zan::Direction direction);
    Zan::Direction getDirection() const { return m_direction; }
    float getDuration() const { return m_duration; }
    const Point& getDelta() const { return m_delta; }

private:
    Timer m_animationTimer;
    Point m_delta{ 0, 0 };
    float m_duration = 0.0f;
    Zan::Direction m_direction = Zan::InvalidDirection;
};
