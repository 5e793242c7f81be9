#pragma once

#include <memory>

#include "graphics/ParticleType.h"
#include "stdext/Point.h"

class ParticleSystem;

// Spawns bursts of particles of one particle type into its system. Owned by
// its particle system; draw thread only.
class ParticleEmitter
{
public:
    // The most a particle system can draw: a faster or larger burst is
    // refused with the file, as is anything else beyond these.
    static constexpr float MaxBurstRate = 1000.f; // bursts a second
    static constexpr int MaxBurstCount = 5000;    // particles a burst

    // Throws stdext::exception when the node names no known particle type or
    // bursts beyond the limits above.
    void load(const ZAMLNodePtr& node);
    // Throws as load does for the limits; the particle type is not looked at
    // (it may be imported later). Run on every emitter of a file at import.
    static void checkLimits(const ZAMLNodePtr& node);
    // One fixed step.
    void update(ParticleSystem& system);

    bool hasFinished() const { return m_finished; }
    bool isActive() const { return m_active; }
    const Point& getPosition() const { return m_position; }
    void setPosition(const Point& p) { m_position = p; }
    float getDuration() const { return m_duration; }
    float getDelay() const { return m_delay; }
    float getBurstRate() const { return m_burstRate; }
    int getBurstCount() const { return m_burstCount; }
    int getCurrentBurst() const { return m_currentBurst; }
    const ParticleTypePtr& getParticleType() const { return m_particleType; }

private:
    void burst(ParticleSystem& system);

    Point m_position;
    float m_duration = -1.f;
    float m_delay = 0.f;
    float m_elapsedTime = 0.f;
    float m_burstRate = 1.f;
    int m_currentBurst = 0;
    int m_burstCount = 32;
    bool m_finished = false;
    bool m_active = false;
    ParticleTypePtr m_particleType;
};

using ParticleEmitterPtr = std::shared_ptr<ParticleEmitter>;
