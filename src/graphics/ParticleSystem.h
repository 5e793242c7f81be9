#pragma once

#include <memory>
#include <vector>

#include "graphics/Particle.h"
#include "graphics/ParticleAffector.h"
#include "graphics/ParticleEmitter.h"

// One system of a running particle effect: emitters, affectors and the live
// particles, advanced in fixed steps. Created, updated and drawn on the draw
// thread.
class ParticleSystem : public std::enable_shared_from_this<ParticleSystem>
{
public:
    ParticleSystem();

    // Reads the "Emitter" and affector children; throws on a bad node.
    void load(const ZAMLNodePtr& node);
    void update();
    // Records the particles into the calling thread's current draw pool.
    void render() const;

    // The most particles one system keeps alive: bursts that find it full
    // add nothing.
    static constexpr size_t MaxParticles = 5000;
    bool isFull() const { return m_particles.size() >= MaxParticles; }
    void addParticle(const ParticlePtr& particle)
    {
        if (!isFull())
            m_particles.push_back(particle);
    }
    bool hasFinished() const { return m_finished; }
    float getLastUpdateTime() const { return m_lastUpdateTime; }
    const std::vector<ParticlePtr>& getParticles() const { return m_particles; }
    const std::vector<ParticleEmitterPtr>& getEmitters() const { return m_emitters; }
    const std::vector<ParticleAffectorPtr>& getAffectors() const { return m_affectors; }

private:
    void step();

    bool m_finished = false;
    float m_lastUpdateTime;
    std::vector<ParticlePtr> m_particles;
    std::vector<ParticleEmitterPtr> m_emitters;
    std::vector<ParticleAffectorPtr> m_affectors;
};

using ParticleSystemPtr = std::shared_ptr<ParticleSystem>;
