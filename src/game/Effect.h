#pragma once

#include <cstdint>

#include "game/Thing.h"

// A short animation played on a tile (a magic effect): placed by the game
// protocol or a script, drawn for the length of its animation, then taken
// off its tile by its own scheduled event.
//
// Threads: as every thing, the draw thread.
class Effect : public Thing
{
public:
    // The client id whose frames play four times slower.
    static constexpr uint16_t SlowEffectId = 33;

    Effect() = default;
    ~Effect() override = default;

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    // A valid effect id replaces the current one; any other leaves it.
    void setId(uint32_t id) override;
    // Only for an effect with an id: also picks the pattern of the position.
    void setPosition(const Position& position, uint8_t stackPos = 0, bool hasElevation = false) override;
    bool isEffect() const override { return true; }
    // Starts the animation and schedules the removal from the map.
    void onAppear() override;
    const ThingTypePtr& getThingType() const override { return typeOf(m_clientId, ThingCategoryEffect); }

    uint16_t getDuration() const { return m_duration; }
    // The map delays an effect that already plays on the tile.
    void setDelay(uint16_t delay) { m_delay = delay; }
    uint16_t getDelay() const { return m_delay; }
    const Timer& getAnimationTimer() const { return m_animationTimer; }

private:
    // The milliseconds one phase lasts without the idle animations.
    int ticksPerFrame() const;

    Timer m_animationTimer;
    // The idle animation's stopwatch, which restarts with every round.
    Timer m_phaseTimer;
    uint16_t m_duration = 0;
    uint16_t m_delay = 0;
};
